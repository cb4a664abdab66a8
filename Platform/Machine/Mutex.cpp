// A lock whose contention is a platform wait.
#include "Machine/Mutex.h"

namespace Machine {

void Mutex::lock()
{
    std::unique_lock<std::mutex> guard(m_guard);
    while (m_held)
        m_waiters.wait(guard);
    m_held = true;
}

bool Mutex::try_lock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_held)
        return false;
    m_held = true;
    return true;
}

void Mutex::unlock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_held = false;
    m_waiters.wakeOne();
}

}  // namespace Machine
