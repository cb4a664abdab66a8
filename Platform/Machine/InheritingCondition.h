// A condition variable on an InheritingMutex, timed on the monotonic clock that std::chrono::steady_clock reads.
#pragma once

#include "Machine/InheritingMutex.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Machine {

class InheritingCondition {
public:
    InheritingCondition();
    ~InheritingCondition();
    InheritingCondition(const InheritingCondition&) = delete;
    InheritingCondition& operator=(const InheritingCondition&) = delete;

    // The caller must hold the lock; it is released during the sleep and held again on return,
    // which can come without a notify.
    void wait(std::unique_lock<InheritingMutex>& lock);
    // Tests before the first sleep, so a condition already true returns at once, and after each
    // wake.
    template <class Predicate>
    void wait(std::unique_lock<InheritingMutex>& lock, Predicate done)
    {
        while (!done())
            wait(lock);
    }
    std::cv_status wait_until(std::unique_lock<InheritingMutex>& lock, std::chrono::steady_clock::time_point when);
    void notify_one();
    void notify_all();

private:
    pthread_cond_t m_condition;
};

}  // namespace Machine
