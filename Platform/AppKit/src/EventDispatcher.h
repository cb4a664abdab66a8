// Qt's event dispatcher for the main thread: Qt's events, Qt's timers and the main CFRunLoop served in one loop
// whose every wait is a wait of the machine clock.
#pragma once

#include <CoreFoundation/CFRunLoop.h>
#include <Machine/Clock.h>

#include <QAbstractEventDispatcher>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace AppKit {

// The platform's own dispatcher (xcb, offscreen) still gathers window-system events and socket activity, but it
// is only ever asked for a pass that does not block: the wait itself is the main CFRunLoop's, so on the virtual
// clock a main thread with nothing to do is idle and time can jump to the next Qt or CF timer.
class EventDispatcher : public QAbstractEventDispatcher {
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Takes over the platform's dispatcher once the application (and so the platform) exists.
    void adoptPlatformDispatcher(QAbstractEventDispatcher* platform);

    // The run-loop mode the main loop is served in while Qt's loop runs (modal panels and mouse tracking push
    // their own).
    void pushMode(const std::string& mode);
    void popMode();
    std::string currentMode() const;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;
    void startingUp() override;
    void closingDown() override;

private:
    struct Timer {
        QObject* object;
        Machine::Time interval;
        Qt::TimerType type;
        Machine::Time deadline;
        bool firing = false;
    };

    bool dispatchPending(QEventLoop::ProcessEventsFlags flags);
    void endEnclosingWait(QEventLoop::ProcessEventsFlags flags);
    bool fireDueTimers();
    Machine::Time nextTimerDeadline() const;
    bool serveRunLoop(Machine::Time deadline);

    QAbstractEventDispatcher* m_platform = nullptr;
    std::vector<QSocketNotifier*> m_pendingNotifiers;
    std::map<int, Timer> m_timers;
    std::vector<std::string> m_modes;
    CFRunLoopSourceRef m_wakeSource;
    // Any pass on this thread may take the wake source's signal, a handler's own pass inside another too, after it
    // sent its events: so a wake also sets this, which only the start of a pass that sends everything clears, and
    // no pass waits while it is set.
    std::atomic<bool> m_woken{false};
    // Counted, not set and cleared, so that no inner pass clears one that an outer pass has to return for.
    std::atomic<unsigned> m_interrupts{0};
    // The run-loop waits in progress, innermost last, each with the interrupts counted when its pass began.
    std::vector<unsigned> m_waits;
};

// The main thread's dispatcher, once the application made it.
EventDispatcher* mainDispatcher();

}  // namespace AppKit
