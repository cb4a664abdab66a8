/*
 * Wraps a pthread condition variable for use with an InheritingMutex, bound at construction to the
 * monotonic clock so that a steady_clock deadline can be handed over unconverted.
 */
#include "InheritingCondition.h"

#include <cerrno>
#include <ctime>

namespace Machine {

InheritingCondition::InheritingCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&m_condition, &attributes);
    pthread_condattr_destroy(&attributes);
}

InheritingCondition::~InheritingCondition()
{
    pthread_cond_destroy(&m_condition);
}

void InheritingCondition::wait(std::unique_lock<InheritingMutex>& lock)
{
    pthread_cond_wait(&m_condition, lock.mutex()->native_handle());
}

std::cv_status InheritingCondition::wait_until(std::unique_lock<InheritingMutex>& lock,
                                               std::chrono::steady_clock::time_point when)
{
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    // tv_nsec must stay below 1000000000, so whole seconds are split off: 2500000000 ns becomes 2
    // s and 500000000 ns.
    const timespec deadline{time_t(nanos / 1000000000), long(nanos % 1000000000)};
    const int result = pthread_cond_timedwait(&m_condition, lock.mutex()->native_handle(), &deadline);
    // Every result but ETIMEDOUT reads as no_timeout, spurious wakes included, so the caller must
    // recheck what it waits for.
    return result == ETIMEDOUT ? std::cv_status::timeout : std::cv_status::no_timeout;
}

void InheritingCondition::notify_one()
{
    pthread_cond_signal(&m_condition);
}

void InheritingCondition::notify_all()
{
    pthread_cond_broadcast(&m_condition);
}

}  // namespace Machine
