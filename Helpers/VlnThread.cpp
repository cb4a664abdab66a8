// Mutex and condition variable wrappers of the codec's thread layer.
#include "VlnThread.h"

// Turns a nonzero pthread result into a thrown exception, except in the destructors, which drop
// it.
VlnMutex::VlnMutex()
{
    if (pthread_mutex_init(&m_mutex, nullptr) != 0)
        throw VlnMutexException("VlnMutex::VlnMutex() -> pthread_mutex_init failed");
}

VlnMutex::~VlnMutex() { pthread_mutex_destroy(&m_mutex); }

void VlnMutex::Lock()
{
    if (pthread_mutex_lock(&m_mutex) != 0)
        throw VlnMutexException("VlnMutex::Lock() -> pthread_mutex_lock failed");
}

void VlnMutex::Unlock()
{
    if (pthread_mutex_unlock(&m_mutex) != 0)
        throw VlnMutexException("VlnMutex::Unlock() -> pthread_mutex_unlock failed");
}

VlnConditionVariable::VlnConditionVariable()
{
    if (pthread_cond_init(&m_condition, nullptr) != 0)
        throw VlnConditionVariableException("VlnConditionVariable::VlnConditionVariable -> pthread_cond_init failed");
}

VlnConditionVariable::~VlnConditionVariable() { pthread_cond_destroy(&m_condition); }

// A signal is not stored: with no thread waiting it has no effect, so the waited-for state must
// live in a variable guarded by the mutex.
void VlnConditionVariable::Signal()
{
    if (pthread_cond_signal(&m_condition) != 0)
        throw VlnConditionVariableException("VlnConditionVariable::Signal -> pthread_cond_signal failed");
}

// The caller must hold the mutex; it is released during the sleep and held again on return.
// Wake-ups can be spurious, so callers retest their condition in a loop.
void VlnConditionVariable::Wait(VlnMutex* mutex)
{
    if (pthread_cond_wait(&m_condition, mutex->native()) != 0)
        throw VlnConditionVariableException("VlnConditionVariable::Wait -> pthread_cond_wait failed");
}
