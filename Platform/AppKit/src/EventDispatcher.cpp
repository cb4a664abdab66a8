// Qt's event dispatcher for the main thread, waiting on the machine clock inside the main CFRunLoop.
#include "EventDispatcher.h"

#include <CoreFoundation/CFString.h>
#include <Foundation/NSAutoreleasePool.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>

namespace AppKit {

namespace {

EventDispatcher* s_main = nullptr;

// The modes AppKit runs the main loop in; what is added to the common modes is served in each of them.
constexpr const char* kModalPanelMode = "NSModalPanelRunLoopMode";
constexpr const char* kEventTrackingMode = "NSEventTrackingRunLoopMode";

// Signalled by wakeUp: performing it ends the loop's wait, so that Qt's posted and window-system events are
// dispatched. The perform itself has nothing to do.
void performWake(void*) {}

CFStringRef makeMode(const std::string& mode)
{
    return CFStringCreateWithCString(nullptr, mode.c_str(), kCFStringEncodingUTF8);
}

double secondsUntil(Machine::Time deadline)
{
    Machine::Time now = Machine::Clock::get().now();
    if (deadline == Machine::kForever)
        return 1e12;
    // Rounded up, so the loop never wakes a nanosecond early and spins on a timer that is not yet due.
    return deadline <= now ? 0.0 : double(deadline - now + 999) / double(Machine::kNanosPerSecond);
}

// A pass that holds back a person's input leaves work behind the wakes it was woken for.
bool sendsEverything(QEventLoop::ProcessEventsFlags flags)
{
    return !(flags & QEventLoop::ExcludeUserInputEvents);
}

Machine::Time nanos(qint64 milliseconds)
{
    return milliseconds <= 0 ? 0 : Machine::Time(milliseconds) * Machine::kNanosPerMilli;
}

}  // namespace

EventDispatcher* mainDispatcher()
{
    return s_main;
}

EventDispatcher::EventDispatcher() : m_modes{"kCFRunLoopDefaultMode"}
{
    CFRunLoopSourceContext context{};
    context.perform = performWake;
    m_wakeSource = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopRef main = CFRunLoopGetMain();
    for (const char* mode : {kModalPanelMode, kEventTrackingMode}) {
        CFStringRef name = makeMode(mode);
        CFRunLoopAddCommonMode(main, name);
        CFRelease(name);
    }
    CFRunLoopAddSource(main, m_wakeSource, kCFRunLoopCommonModes);
    s_main = this;
}

EventDispatcher::~EventDispatcher()
{
    if (s_main == this)
        s_main = nullptr;
    CFRunLoopSourceInvalidate(m_wakeSource);
    CFRelease(m_wakeSource);
    delete m_platform;
}

void EventDispatcher::adoptPlatformDispatcher(QAbstractEventDispatcher* platform)
{
    m_platform = platform;
    for (QSocketNotifier* notifier : m_pendingNotifiers)
        m_platform->registerSocketNotifier(notifier);
    m_pendingNotifiers.clear();
}

void EventDispatcher::pushMode(const std::string& mode)
{
    m_modes.push_back(mode);
}

void EventDispatcher::popMode()
{
    if (m_modes.size() > 1)
        m_modes.pop_back();
}

std::string EventDispatcher::currentMode() const
{
    return m_modes.back();
}

bool EventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    Machine::Clock::ThreadScope mainThread;
    // What the events and timers of this pass autorelease goes when the pass ends, as the platform's loop does.
    NSAutoreleasePool pool;
    const unsigned interrupts = m_interrupts.load();
    Q_EMIT awake();
    bool did = dispatchPending(flags);
    did |= serveRunLoop(0);
    while (!did && (flags & QEventLoop::WaitForMoreEvents) && m_interrupts.load() == interrupts) {
        // A wake whose signal a handler's own pass took after it had sent its events is served without waiting.
        if (!(sendsEverything(flags) && m_woken.load())) {
            Q_EMIT aboutToBlock();
            m_waits.push_back(interrupts);
            did = serveRunLoop(nextTimerDeadline());
            m_waits.pop_back();
            Q_EMIT awake();
        }
        did |= dispatchPending(flags);
    }
    endEnclosingWait(flags);
    return did;
}

// One pass of the platform's dispatcher (posted events, window-system events, sockets) and of the due Qt timers.
bool EventDispatcher::dispatchPending(QEventLoop::ProcessEventsFlags flags)
{
    // Cleared before sending, so that a wake that comes while this pass sends stays set.
    if (sendsEverything(flags))
        m_woken.store(false);
    bool did;
    if (m_platform) {
        did = m_platform->processEvents(flags & ~QEventLoop::WaitForMoreEvents);
    } else {
        QCoreApplication::sendPostedEvents();
        did = false;
    }
    if (!(flags & QEventLoop::X11ExcludeTimers))
        did |= fireDueTimers();
    return did;
}

// A pass inside a run-loop callout of another pass's wait may have taken the signal of a wake or interrupt that
// came after it last sent its events: that wait is stopped, so that it does not sleep through them. The stop is
// that run's own: passes started later in the same callout do not take it.
void EventDispatcher::endEnclosingWait(QEventLoop::ProcessEventsFlags flags)
{
    if (!m_waits.empty() && ((sendsEverything(flags) && m_woken.load()) || m_interrupts.load() != m_waits.back()))
        CFRunLoopStop(CFRunLoopGetMain());
}

bool EventDispatcher::fireDueTimers()
{
    Machine::Time now = Machine::Clock::get().now();
    std::vector<int> due;
    for (auto& [id, timer] : m_timers) {
        if (timer.deadline <= now && !timer.firing)
            due.push_back(id);
    }
    for (int id : due) {
        auto found = m_timers.find(id);
        if (found == m_timers.end())
            continue;  // an earlier timer's handler stopped it
        Timer& timer = found->second;
        // A late timer fires once and keeps its phase where it can, as Qt's own dispatchers do.
        timer.deadline += timer.interval;
        if (timer.deadline <= now)
            timer.deadline = now + timer.interval;
        timer.firing = true;
        QObject* object = timer.object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        found = m_timers.find(id);
        if (found != m_timers.end())
            found->second.firing = false;
    }
    return !due.empty();
}

Machine::Time EventDispatcher::nextTimerDeadline() const
{
    Machine::Time next = Machine::kForever;
    for (const auto& [id, timer] : m_timers) {
        if (!timer.firing)
            next = std::min(next, timer.deadline);
    }
    return next;
}

// Runs the main CFRunLoop in the current mode until `deadline` (0: one pass), a wake or a source performed;
// its timers fire inside. True when a source other than the wake was performed.
bool EventDispatcher::serveRunLoop(Machine::Time deadline)
{
    CFStringRef mode = makeMode(currentMode());
    CFRunLoopRunResult result = CFRunLoopRunInMode(mode, deadline ? secondsUntil(deadline) : 0.0, true);
    CFRelease(mode);
    return result == kCFRunLoopRunHandledSource;
}

void EventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    if (m_platform)
        m_platform->registerSocketNotifier(notifier);
    else
        m_pendingNotifiers.push_back(notifier);
}

void EventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    if (m_platform)
        m_platform->unregisterSocketNotifier(notifier);
    else
        std::erase(m_pendingNotifiers, notifier);
}

void EventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object)
{
    Machine::Time period = nanos(interval);
    m_timers[timerId] = Timer{object, period, timerType, Machine::Clock::get().now() + period};
}

bool EventDispatcher::unregisterTimer(int timerId)
{
    return m_timers.erase(timerId) > 0;
}

bool EventDispatcher::unregisterTimers(QObject* object)
{
    return std::erase_if(m_timers, [object](const auto& entry) { return entry.second.object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> EventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> timers;
    for (const auto& [id, timer] : m_timers) {
        if (timer.object == object)
            timers.append(TimerInfo(id, int(timer.interval / Machine::kNanosPerMilli), timer.type));
    }
    return timers;
}

int EventDispatcher::remainingTime(int timerId)
{
    auto found = m_timers.find(timerId);
    if (found == m_timers.end())
        return -1;
    Machine::Time now = Machine::Clock::get().now();
    return found->second.deadline <= now ? 0 : int((found->second.deadline - now) / Machine::kNanosPerMilli);
}

void EventDispatcher::wakeUp()
{
    m_woken.store(true);  // before the signal: whoever takes the signal finds it set
    CFRunLoopSourceSignal(m_wakeSource);
    CFRunLoopWakeUp(CFRunLoopGetMain());
}

void EventDispatcher::interrupt()
{
    m_interrupts.fetch_add(1);
    wakeUp();
}

void EventDispatcher::startingUp()
{
    if (m_platform)
        m_platform->startingUp();
}

void EventDispatcher::closingDown()
{
    if (m_platform)
        m_platform->closingDown();
}

}  // namespace AppKit
