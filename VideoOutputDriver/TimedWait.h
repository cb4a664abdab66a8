// A bounded sleep on the work loop: an own command gate and one timer shared by every waiter until the awaited
// condition is reached.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>

namespace com_velnor_kdt_VideoOutput {

class TimedWait {
public:
    // The owner's timer action must call fired.
    bool init(OSObject* owner, IOWorkLoop* workLoop, IOTimerEventSource::Action timeoutAction);
    void cleanUp();

    // On the work loop only. Arms the timer unless armed, then sleeps once on `event`: 0 when woken before the
    // timer fired, 1 when it fired, else what the sleep answered.
    IOReturn sleep(void* event, uint32_t milliseconds);
    // The condition was reached: the timer stops and every sleeper on `event` wakes.
    void satisfied(void* event);
    void fired(void* event);
    void wakeAll(void* event);

    IOCommandGate* gate() const { return m_gate; }

private:
    IOWorkLoop* m_workLoop = nullptr;
    IOCommandGate* m_gate = nullptr;
    IOTimerEventSource* m_timer = nullptr;
    bool m_armed = false;
    bool m_timedOut = false;
};

}  // namespace com_velnor_kdt_VideoOutput
