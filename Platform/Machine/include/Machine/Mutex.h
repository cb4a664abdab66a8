// A lock whose waiters block on a platform wait, so that a thread waiting for it counts as blocked for the clock.
#pragma once

#include "Machine/Clock.h"

#include <mutex>
#include <pthread.h>

namespace Machine {

// Sleeping locks of the platform (IOLock, command gates) build on it: a holder may sleep on the clock while
// others wait for the lock, and the machine still goes idle and moves time. On the real clock a machine thread of
// a real-time priority (a work loop) that waits for it lends that priority to the holder until the holder lets
// it go: otherwise a program's request holding a work loop's gate, preempted on a busy machine, would hold the
// work loop's interrupts back for as long.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    void take();

    std::mutex m_guard;
    bool m_held = false;
    pthread_t m_holder{};
    int m_holderPriority = 0;  // the holder's own, or what a waiter lent it
    bool m_lent = false;
    WaitQueue m_waiters;
};

}  // namespace Machine
