// Timers on the machine clock whose actions run on the work loop.
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>

// Runs an action on the work loop when a clock time is reached. Arming registers a clock callout
// tagged with a generation number; the callout records that number and signals the work loop,
// whose checkForWork then runs the action if the number is still current. Each arming or
// cancelling starts a new generation, so an older timeout can no longer take effect.
#define super IOEventSource
OSDefineMetaClassAndStructors(IOTimerEventSource, IOEventSource)

IOTimerEventSource* IOTimerEventSource::timerEventSource(OSObject* owner, Action action)
{
    IOTimerEventSource* timer = new IOTimerEventSource;
    if (!timer->init(owner, action)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

bool IOTimerEventSource::init(OSObject* owner, Action action)
{
    return super::init(owner, asAction(action));
}

void IOTimerEventSource::free()
{
    // The callout holds a bare pointer to this timer, so it must be gone before the object is.
    cancelTimeout();
    super::free();
}

IOReturn IOTimerEventSource::setTimeoutTicks(UInt32 ticks)
{
    return setTimeout(ticks, kTickScale);
}

IOReturn IOTimerEventSource::setTimeoutMS(UInt32 ms)
{
    return setTimeout(ms, kMillisecondScale);
}

IOReturn IOTimerEventSource::setTimeoutUS(UInt32 us)
{
    return setTimeout(us, kMicrosecondScale);
}

IOReturn IOTimerEventSource::setTimeout(UInt32 interval, UInt32 scaleFactor)
{
    // Widened before multiplying: 5000 at a scale of 1,000,000 is 5,000,000,000, which does not
    // fit in 32 bits.
    return setTimeout(AbsoluteTime(interval) * scaleFactor);
}

IOReturn IOTimerEventSource::setTimeout(AbsoluteTime interval)
{
    return wakeAtTime(Machine::Clock::get().now() + interval);
}

IOReturn IOTimerEventSource::wakeAtTimeMS(UInt32 ms)
{
    return wakeAtTime(AbsoluteTime(ms) * kMillisecondScale);
}

IOReturn IOTimerEventSource::wakeAtTimeUS(UInt32 us)
{
    return wakeAtTime(AbsoluteTime(us) * kMicrosecondScale);
}

IOReturn IOTimerEventSource::wakeAtTime(AbsoluteTime abstime)
{
    if (!m_action)
        return kIOReturnNoResources;
    std::lock_guard<std::mutex> arm(m_armLock);
    // Drops the previous timeout first, so a timer has at most one pending.
    uint64_t generation = newGeneration();
    m_callout = Machine::Clock::get().callAt(abstime, [this, generation] { fired(generation); });
    return kIOReturnSuccess;
}

void IOTimerEventSource::cancelTimeout()
{
    std::lock_guard<std::mutex> arm(m_armLock);
    newGeneration();
}

// With the arming lock held: forgets the pending timeout (waiting for its callout if it is running right now,
// so no callout outlives the timer) and starts a new generation.
uint64_t IOTimerEventSource::newGeneration()
{
    if (m_callout) {
        // Done before m_timerLock is taken: cancel may wait for a running fired(), which needs
        // that lock.
        Machine::Clock::get().cancel(m_callout);
        m_callout = 0;
    }
    std::lock_guard<std::mutex> guard(m_timerLock);
    return ++m_generation;
}

void IOTimerEventSource::fired(uint64_t generation)
{
    {
        std::lock_guard<std::mutex> guard(m_timerLock);
        // If generation 3 was replaced by 4, a late callout for 3 stops here.
        if (generation != m_generation)
            return;
        m_firedGeneration = generation;
    }
    signalWorkAvailable();
}

bool IOTimerEventSource::checkForWork()
{
    {
        std::lock_guard<std::mutex> guard(m_timerLock);
        // Zero means nothing has fired. The second test catches a timeout that fired but was
        // cancelled or rearmed before the work loop got to it.
        if (m_firedGeneration == 0 || m_firedGeneration != m_generation)
            return false;
        // Cleared before the action, which may rearm the timer; clearing it afterwards could wipe
        // out the new firing.
        m_firedGeneration = 0;
    }
    if (m_action)
        actionAs<Action>()(m_owner, this);
    return false;
}

void IOTimerEventSource::disable()
{
    // The pending timeout is dropped, not postponed, so the timer must be armed again after being
    // enabled.
    cancelTimeout();
    super::disable();
}

void IOTimerEventSource::setWorkLoop(IOWorkLoop* workLoop)
{
    if (!workLoop)
        cancelTimeout();
    super::setWorkLoop(workLoop);
}
