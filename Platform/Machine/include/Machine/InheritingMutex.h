// A mutex whose waiters lend their priority to its holder, for the locks that a real-time thread standing in for
// the box or the kernel shares with ordinary threads (the clock's, taken by every platform wait and wake; the box's,
// taken by every register access): it must not wait behind an ordinary thread that the scheduler put aside for busy
// processes while it held the lock. Unlike Machine::Mutex it is no platform wait (the clock's own lock cannot be
// one) and lends through the kernel: for locks held briefly, never across a wait.
#pragma once

#include <pthread.h>

namespace Machine {

class InheritingMutex {
public:
    InheritingMutex();
    ~InheritingMutex();
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();
    pthread_mutex_t* native_handle() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

}  // namespace Machine
