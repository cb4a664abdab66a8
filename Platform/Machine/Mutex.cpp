// A lock whose contention is a platform wait.
#include "Machine/Mutex.h"

#include "ThreadPriority.h"

namespace Machine {

void Mutex::lock()
{
    std::unique_lock<std::mutex> guard(m_guard);
    while (m_held) {
        const int mine = threadPriority();
        // Only a waiter above the recorded priority lends: with the holder at 10, a waiter at 20
        // lends, and a later one at 15 does not.
        if (mine > m_holderPriority && lendPriority(m_holder, mine)) {
            m_holderPriority = mine;
            m_lent = true;
        }
        // The guard is released during the wait, and another thread may take the lock first, hence
        // the loop.
        m_waiters.wait(guard);
    }
    take();
}

bool Mutex::try_lock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_held)
        return false;
    take();
    return true;
}

void Mutex::unlock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_held = false;
    if (m_lent) {
        takeBackPriority();
        m_lent = false;
    }
    m_waiters.wakeOne();
}

void Mutex::take()
{
    m_held = true;
    m_holder = pthread_self();
    m_holderPriority = threadPriority();
}

}  // namespace Machine
