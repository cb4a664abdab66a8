/*
 * A pthread mutex that asks for priority inheritance, so that a low-priority holder is raised
 * while a more urgent thread waits for it.
 */
#include "Machine/InheritingMutex.h"

#include <cerrno>
#include <system_error>

namespace Machine {

InheritingMutex::InheritingMutex()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A system without priority inheritance still gets a working lock.
    if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0 ||
        pthread_mutex_init(&m_mutex, &attributes) != 0)
        pthread_mutex_init(&m_mutex, nullptr);
    pthread_mutexattr_destroy(&attributes);
}

InheritingMutex::~InheritingMutex()
{
    pthread_mutex_destroy(&m_mutex);
}

void InheritingMutex::lock()
{
    // pthread calls return their error instead of setting errno, so the returned value goes into
    // the exception.
    if (int error = pthread_mutex_lock(&m_mutex))
        throw std::system_error(error, std::generic_category(), "machine clock lock");
}

bool InheritingMutex::try_lock()
{
    // Any error reads as false, not just a lock already held.
    return pthread_mutex_trylock(&m_mutex) == 0;
}

void InheritingMutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

}  // namespace Machine
