// Time-constraint threads and the bus frequency as a program sets and reads them.
#include <mach/thread_policy.h>
#include <sys/sysctl.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>

namespace {

// Sets thread policies and reads the bus frequency through the calls a program uses, then compares
// the results with fixed values or with the scheduling policy that pthreads reports. The first two
// tests share these period, computation, constraint and preemptible values: integer division makes
// them 625000, 30303, 400000 and 1, so computation fits within constraint and constraint within
// period.
thread_time_constraint_policy_data_t budget()
{
    return {100000000 / 160, 100000000 / 3300, 100000000 / 250, 1};
}

TEST(ThreadPolicyTest, TimeConstraintGivesARealTimePolicyOrLeavesTheThreadAsItWas)
{
    // A thread of its own takes the policy, so that a real-time policy, once granted, ends with it
    // and does not stay on the thread that runs the other tests.
    std::thread([] {
        thread_time_constraint_policy_data_t policy = budget();
        kern_return_t result = thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY,
                                                 reinterpret_cast<thread_policy_t>(&policy),
                                                 THREAD_TIME_CONSTRAINT_POLICY_COUNT);
        int schedulingPolicy = -1;
        sched_param parameter{};
        ASSERT_EQ(pthread_getschedparam(pthread_self(), &schedulingPolicy, &parameter), 0);
        // Which of the two happens depends on the process's privilege; each must be reported truthfully.
        if (result == KERN_SUCCESS) {
            EXPECT_TRUE(schedulingPolicy == SCHED_FIFO || schedulingPolicy == SCHED_RR) << schedulingPolicy;
        } else {
            EXPECT_EQ(result, KERN_FAILURE) << "refusal reported as " << result;
            EXPECT_EQ(schedulingPolicy, SCHED_OTHER);
        }
    }).join();
}

TEST(ThreadPolicyTest, RefusesAnotherThreadAndOtherFlavours)
{
    thread_time_constraint_policy_data_t policy = budget();
    auto* raw = reinterpret_cast<thread_policy_t>(&policy);
    // Each of these calls has one wrong argument: here the thread, then the flavour, then a count
    // of 3 for a policy of four fields.
    EXPECT_EQ(thread_policy_set(mach_thread_self() + 1, THREAD_TIME_CONSTRAINT_POLICY, raw, 4), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(thread_policy_set(mach_thread_self(), 1, raw, 4), KERN_INVALID_ARGUMENT);
    EXPECT_EQ(thread_policy_set(mach_thread_self(), THREAD_TIME_CONSTRAINT_POLICY, raw, 3), KERN_INVALID_ARGUMENT);
}

TEST(ThreadPolicyTest, BusFrequencyReadsInto32Bits)
{
    int name[2] = {CTL_HW, HW_BUS_FREQ};
    uint32_t frequency = 0;
    size_t length = sizeof(frequency);
    ASSERT_EQ(sysctl(name, 2, &frequency, &length, nullptr, 0), 0);
    EXPECT_EQ(frequency, 100000000u);
    int other[2] = {CTL_HW, 3};
    EXPECT_EQ(sysctl(other, 2, &frequency, &length, nullptr, 0), -1);
}

}  // namespace
