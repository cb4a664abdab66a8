// Locks and conditions. Their waits are waits of the machine clock: on the virtual clock of tests a thread
// blocked here counts as idle, and a timed wait ends when machine time reaches its deadline.
#pragma once

#include <Foundation/NSObject.h>

#include <Machine/Clock.h>
#include <Machine/Mutex.h>

#include <mutex>
#include <thread>

class NSDate;

class NSLocking {
public:
    virtual ~NSLocking() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class NSLock : public NSObject, public NSLocking {
public:
    void lock() override;
    void unlock() override;
    bool tryLock();
    // False when the date passed before the lock was taken.
    bool lockBeforeDate(const NSDate* limit);

private:
    Machine::Mutex m_mutex;
};

// A lock that the thread holding it may take again; it is free once unlocked as often as locked.
class NSRecursiveLock : public NSObject, public NSLocking {
public:
    void lock() override;
    void unlock() override;
    bool tryLock();

private:
    Machine::Mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_depth = 0;
};

// A lock with a condition to wait on. Waits may wake without a signal: callers test their predicate in a loop.
class NSCondition : public NSObject, public NSLocking {
public:
    void lock() override;
    void unlock() override;
    // Called with the lock held; releases it while waiting and holds it again on return.
    void wait();
    // False when the date passed without a signal.
    bool waitUntilDate(const NSDate* limit);
    void signal();
    void broadcast();

private:
    // The lock is a flag under a short guard, so that a wait lets the lock go (waking the next taker) before it
    // joins the waiters: the clock never sees every thread blocked in between.
    Machine::WaitQueue::Result waitUntil(Machine::Time deadline);
    void acquire(std::unique_lock<std::mutex>& guard);
    void releaseHeld();
    std::mutex m_guard;
    bool m_held = false;
    Machine::WaitQueue m_takers;
    Machine::WaitQueue m_waiters;
};

namespace Foundation {
// The machine time at which a date comes, for waits; kForever for nil.
Machine::Time machineDeadline(const NSDate* date);
}  // namespace Foundation
