// Mutex, condition variable and a thread starter that runs a member function; each throws on failure.
#pragma once

#include "VlnException.h"

#include <pthread.h>

// Wraps a pthread mutex and condition variable, and builds on them a dispatcher that runs a member
// function on its own thread. Create stores the target, starts the thread and sleeps until run has
// set m_running under the mutex and signalled. Join waits for the function to return and clears
// the flag, after which Create may be called again.
class VlnMutex {
public:
    VlnMutex();
    ~VlnMutex();
    VlnMutex(const VlnMutex&) = delete;
    VlnMutex& operator=(const VlnMutex&) = delete;

    void Lock();
    void Unlock();
    // Exposes the raw handle because pthread_cond_wait has to unlock and relock the mutex itself.
    pthread_mutex_t* native() { return &m_mutex; }

private:
    pthread_mutex_t m_mutex;
};

class VlnConditionVariable {
public:
    VlnConditionVariable();
    ~VlnConditionVariable();
    VlnConditionVariable(const VlnConditionVariable&) = delete;
    VlnConditionVariable& operator=(const VlnConditionVariable&) = delete;

    void Signal();
    void Wait(VlnMutex* mutex);

private:
    pthread_cond_t m_condition;
};

// Starts one thread running (object->*function)() and joins it; the owner joins before destroying it.
template <class T>
class VlnThreadDispatcher {
public:
    using Function = void (T::*)();

    VlnThreadDispatcher() = default;
    VlnThreadDispatcher(const VlnThreadDispatcher&) = delete;
    VlnThreadDispatcher& operator=(const VlnThreadDispatcher&) = delete;

    void Create(T* object, Function function)
    {
        if (m_running)
            throw VlnThreadDispatcherException("VlnThreadDispatcher<T>::Create -> thread already exists");
        if (object == nullptr || function == nullptr)
            throw VlnThreadDispatcherException("VlnThreadDispatcher<T>::Create -> invalid parameter(s)");
        // Stored before pthread_create, so the new thread can read both without taking the lock.
        m_object = object;
        m_function = function;
        if (pthread_create(&m_thread, nullptr, &VlnThreadDispatcher::run, this) != 0)
            throw VlnThreadDispatcherException("VlnThreadDispatcher<T>::Create -> pthread_create failed");
        // Return only once the thread runs, so a Join right after Create always finds it.
        m_mutex.Lock();
        // The loop covers a spurious wake-up and also a thread that signalled before this one
        // began to wait.
        while (!m_running)
            m_condition.Wait(&m_mutex);
        m_mutex.Unlock();
    }

    void Join()
    {
        if (!m_running)
            throw VlnThreadDispatcherException("VlnThreadDispatcher<T>::Join -> thread does not exist");
        if (pthread_join(m_thread, nullptr) != 0)
            throw VlnThreadDispatcherException("VlnThreadDispatcher<T>::Join -> pthread_join failed");
        // Cleared only after a successful join; until then a second Create throws.
        m_running = false;
    }

    // True from Create until Join, even if the function has already returned.
    bool isRunning() const { return m_running; }

private:
    // Static because pthread_create takes a plain function pointer; the dispatcher arrives as the
    // argument.
    static void* run(void* argument)
    {
        auto* self = static_cast<VlnThreadDispatcher*>(argument);
        // Copied to locals, so the dispatcher is not touched again once the mutex is released.
        T* object = self->m_object;
        Function function = self->m_function;
        self->m_mutex.Lock();
        self->m_running = true;
        self->m_condition.Signal();
        self->m_mutex.Unlock();
        (object->*function)();
        return nullptr;
    }

    T* m_object = nullptr;
    Function m_function = nullptr;
    pthread_t m_thread{};
    bool m_running = false;
    VlnMutex m_mutex;
    VlnConditionVariable m_condition;
};
