// Time-constraint threads on Linux: real-time priority where the process may have it (its own right or
// RealtimeKit's), else a low nice value; the bus frequency.
#include <mach/thread_policy.h>
#include <sys/sysctl.h>

#include <Machine/RealTimeScheduling.h>

#include <string.h>
#include <unistd.h>

namespace {

// Turns the Mach request for a time-constraint thread into one fixed scheduling priority, and
// answers a single sysctl query from this constant. Mach thread names are Linux thread ids here.
constexpr uint64_t kBusFrequency = 100000000;

}  // namespace

thread_act_t mach_thread_self()
{
    return thread_act_t(gettid());
}

kern_return_t thread_policy_set(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policy,
                                mach_msg_type_number_t count)
{
    // Only the calling thread can be changed. The policy must be present and long enough, but its
    // values are not read.
    if (thread != mach_thread_self() || flavor != THREAD_TIME_CONSTRAINT_POLICY || !policy ||
        count < THREAD_TIME_CONSTRAINT_POLICY_COUNT)
        return KERN_INVALID_ARGUMENT;
    return Machine::RealTimeScheduling::process().apply(gettid(), Machine::RealTimeScheduling::kTimeConstraintPriority) ? KERN_SUCCESS
                                                                                           : KERN_FAILURE;
}

extern "C" int sysctl(int* name, unsigned int nameLength, void* oldValue, size_t* oldLength, void*, size_t)
{
    if (!name || nameLength != 2 || name[0] != CTL_HW || name[1] != HW_BUS_FREQ || !oldLength)
        return -1;
    // Without a buffer the caller only learns the size to provide.
    if (!oldValue) {
        *oldLength = sizeof(uint64_t);
        return 0;
    }
    // The buffer's size picks the width: 4 bytes get a 32-bit value, 8 or more get 64 bits, and
    // other sizes fail.
    if (*oldLength == sizeof(uint32_t)) {
        auto value = uint32_t(kBusFrequency);
        memcpy(oldValue, &value, sizeof(value));
    } else if (*oldLength >= sizeof(uint64_t)) {
        memcpy(oldValue, &kBusFrequency, sizeof(kBusFrequency));
        *oldLength = sizeof(uint64_t);
    } else {
        return -1;
    }
    return 0;
}
