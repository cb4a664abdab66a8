// Locks and conditions on the machine clock.
#include <Foundation/NSLock.h>

#include <Foundation/NSDate.h>
#include <Foundation/NSException.h>

#include <cmath>

// Turns dates into deadlines on the machine clock and builds the locks and the condition that wait
// by them. A null date means no limit, a past one means now, and a span too long for the clock is
// capped at kForever before the cast could overflow. NSCondition keeps its own lock as the flag
// m_held, guarded by the short-lived mutex m_guard, with one queue for threads wanting the lock
// and one for threads awaiting a signal.
Machine::Time Foundation::machineDeadline(const NSDate* date)
{
    if (!date)
        return Machine::kForever;
    double seconds = date->timeIntervalSinceNow();
    Machine::Time now = Machine::Clock::get().now();
    if (seconds <= 0)
        return now;
    double nanos = std::round(seconds * double(Machine::kNanosPerSecond));
    return nanos >= double(Machine::kForever - now) ? Machine::kForever : now + Machine::Time(nanos);
}

void NSLock::lock()
{
    Machine::Clock::ThreadScope scope;
    m_mutex.lock();
}

void NSLock::unlock()
{
    m_mutex.unlock();
}

bool NSLock::tryLock()
{
    return m_mutex.try_lock();
}

bool NSLock::lockBeforeDate(const NSDate* limit)
{
    // The mutex has no timed form: poll it on the clock, a millisecond at a time.
    Machine::Clock::ThreadScope scope;
    Machine::Time deadline = Foundation::machineDeadline(limit);
    // Tries before looking at the time, so even a past limit gets one attempt. The sleep is cut to
    // the deadline: with 0.4 ms left it lasts 0.4 ms, followed by one last attempt.
    while (!m_mutex.try_lock()) {
        Machine::Time now = Machine::Clock::get().now();
        if (now >= deadline)
            return false;
        Machine::sleepUntil(std::min(deadline, now + Machine::kNanosPerMilli));
    }
    return true;
}

void NSRecursiveLock::lock()
{
    // Only this thread stores its own id in m_owner, so a match proves that it holds the mutex.
    // m_depth is touched only by the holder and needs no atomic.
    if (m_owner.load() == std::this_thread::get_id()) {
        ++m_depth;
        return;
    }
    Machine::Clock::ThreadScope scope;
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id());
    m_depth = 1;
}

bool NSRecursiveLock::tryLock()
{
    if (m_owner.load() == std::this_thread::get_id()) {
        ++m_depth;
        return true;
    }
    if (!m_mutex.try_lock())
        return false;
    m_owner.store(std::this_thread::get_id());
    m_depth = 1;
    return true;
}

void NSRecursiveLock::unlock()
{
    if (m_owner.load() != std::this_thread::get_id())
        NSException::raise(NSInternalInconsistencyException, "NSRecursiveLock: unlocked by a thread that does not hold it");
    // Two locks need two unlocks: the depth goes 1, 2, 1, 0. The owner is cleared before the mutex
    // is released, or the store could wipe out the next holder's id.
    if (--m_depth == 0) {
        m_owner.store(std::thread::id());
        m_mutex.unlock();
    }
}

// Loops because another thread may take the lock between the wake-up and this thread's turn.
void NSCondition::acquire(std::unique_lock<std::mutex>& guard)
{
    while (m_held)
        m_takers.wait(guard);
    m_held = true;
}

void NSCondition::releaseHeld()
{
    m_held = false;
    m_takers.wakeOne();
}

void NSCondition::lock()
{
    Machine::Clock::ThreadScope scope;
    std::unique_lock<std::mutex> guard(m_guard);
    acquire(guard);
}

void NSCondition::unlock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    releaseHeld();
}

// The caller must hold the condition, as the flag is cleared without asking who set it. Giving it
// up and joining m_waiters happen under m_guard, which signal also takes, so a signal can't slip
// in between. The lock is taken back even after a timeout, so the return may come later than the
// deadline.
Machine::WaitQueue::Result NSCondition::waitUntil(Machine::Time deadline)
{
    Machine::Clock::ThreadScope scope;
    std::unique_lock<std::mutex> guard(m_guard);
    releaseHeld();
    Machine::WaitQueue::Result result = m_waiters.wait(guard, deadline);
    acquire(guard);
    return result;
}

void NSCondition::wait()
{
    waitUntil(Machine::kForever);
}

bool NSCondition::waitUntilDate(const NSDate* limit)
{
    return waitUntil(Foundation::machineDeadline(limit)) == Machine::WaitQueue::Result::Woken;
}

void NSCondition::signal()
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_waiters.wakeOne();
}

void NSCondition::broadcast()
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_waiters.wakeAll();
}
