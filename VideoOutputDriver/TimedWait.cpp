// A bounded sleep on the work loop: an own command gate and one timer shared by every waiter.
#include "TimedWait.h"

#include <DriverHelpers/CommandGate.h>

namespace com_velnor_kdt_VideoOutput {

// Bounds a wait that may take several sleeps: the first sleep arms the timer, later ones share its
// deadline, and satisfied or fired ends the round. Sleeping needs a successful init, since timer
// and gate are used unchecked there.
bool TimedWait::init(OSObject* owner, IOWorkLoop* workLoop, IOTimerEventSource::Action timeoutAction)
{
    if (!workLoop) {
        return false;
    }
    m_workLoop = workLoop;
    m_gate = com_velnor_kdt_DriverHelpers::addCommandGate(owner, m_workLoop);
    if (!m_gate) {
        return false;
    }
    m_timer = IOTimerEventSource::timerEventSource(owner, timeoutAction);
    if (!m_timer || m_workLoop->addEventSource(m_timer) != kIOReturnSuccess) {
        // The gate added above stays registered on this path; cleanUp copes with the missing timer
        // and removes it.
        OSSafeReleaseNULL(m_timer);
        return false;
    }
    return true;
}

void TimedWait::cleanUp()
{
    if (m_timer) {
        m_timer->cancelTimeout();
        m_workLoop->removeEventSource(m_timer);
        OSSafeReleaseNULL(m_timer);
    }
    if (m_gate) {
        m_workLoop->removeEventSource(m_gate);
        OSSafeReleaseNULL(m_gate);
    }
}

IOReturn TimedWait::sleep(void* event, uint32_t milliseconds)
{
    // With 100 ms asked for and a plain wakeAll after 60, sleeping again leaves 40 ms, whatever
    // the new argument says.
    if (!m_armed) {
        m_armed = true;
        m_timedOut = false;
        m_timer->setTimeoutMS(milliseconds);
    }
    // The gate is released while asleep, which lets the timer action run and call fired.
    const IOReturn result = m_gate->commandSleep(event, THREAD_ABORTSAFE);
    if (result != THREAD_AWAKENED) {
        return result;
    }
    return m_timedOut ? 1 : 0;
}

void TimedWait::satisfied(void* event)
{
    if (m_timer) {
        m_timer->cancelTimeout();
    }
    m_armed = false;
    m_timedOut = false;
    wakeAll(event);
}

void TimedWait::fired(void* event)
{
    m_armed = false;
    m_timedOut = true;
    wakeAll(event);
}

void TimedWait::wakeAll(void* event)
{
    if (m_gate) {
        m_gate->commandWakeup(event, false);
    }
}

}  // namespace com_velnor_kdt_VideoOutput
