// A lock whose waiters block on a platform wait, so that a thread waiting for it counts as blocked for the clock.
#pragma once

#include "Machine/Clock.h"

#include <mutex>

namespace Machine {

// Sleeping locks of the platform (IOLock, command gates) build on it: a holder may sleep on the clock while
// others wait for the lock, and the machine still goes idle and moves time.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    std::mutex m_guard;
    bool m_held = false;
    WaitQueue m_waiters;
};

}  // namespace Machine
