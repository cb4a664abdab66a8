// The platform's time-constraint policy for a thread that works once a frame period.
#include "TimeConstraintThread.h"

#include <mach/thread_policy.h>
#include <sys/sysctl.h>

#include <cstdint>

// Scales the bus frequency to the time values of the policy and applies them to the calling
// thread.
bool askTimeConstraintPolicy()
{
    int name[2] = {CTL_HW, HW_BUS_FREQ};
    int32_t busFrequency = 0;
    size_t length = sizeof(busFrequency);
    sysctl(name, 2, &busFrequency, &length, nullptr, 0);
    // In order: period, computation, constraint, preemptible. At 100 MHz they are 625000, 30303
    // and 400000 ticks.
    thread_time_constraint_policy_data_t policy{uint32_t(busFrequency / 160), uint32_t(busFrequency / 3300),
                                                uint32_t(busFrequency / 250), 1};
    return thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY,
                             reinterpret_cast<thread_policy_t>(&policy), THREAD_TIME_CONSTRAINT_POLICY_COUNT) ==
           KERN_SUCCESS;
}
