// Event sleeps under a lock (IOLockSleep, gate sleeps, assert_wait): who sleeps on which event, and the wake-ups.
#pragma once

#include <IOKit/IOLocks.h>

#include <Machine/Clock.h>

#include <list>
#include <mutex>

class SleepChannel {
public:
    struct Sleeper {
        const void* event = nullptr;
        bool interruptible = false;
        bool done = false;
        int result = THREAD_AWAKENED;
    };

    // The caller's lock, released while asleep and taken again after.
    struct Releasable {
        virtual void release() = 0;
        virtual void reacquire() = 0;
    };

    // Called with `lock` held. THREAD_AWAKENED, THREAD_TIMED_OUT or THREAD_INTERRUPTED.
    int sleep(Releasable& lock, const void* event, Machine::Time deadline, int interType);
    void wakeup(const void* event, bool oneThread);

    // The two halves of a sleep, for waits announced before they block (assert_wait, thread_block).
    void enqueue(Sleeper& sleeper);
    int block(Sleeper& sleeper, Machine::Time deadline);

    // Ends the sleeper's sleep with THREAD_INTERRUPTED, if it is still asleep.
    bool interrupt(Sleeper& sleeper);

private:
    void finishLocked(Sleeper& sleeper, int result);

    std::mutex m_mutex;
    std::list<Sleeper*> m_sleepers;
    Machine::WaitQueue m_queue;
};
