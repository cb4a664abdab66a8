// Thread scheduling policies as programs set them: the time-constraint policy maps to a real-time policy of the
// host where the process is allowed one, itself or through RealtimeKit.
#pragma once

#include <mach/mach.h>

typedef natural_t thread_act_t;
typedef natural_t thread_policy_flavor_t;
typedef natural_t mach_msg_type_number_t;
typedef int* thread_policy_t;

constexpr kern_return_t KERN_INVALID_ARGUMENT = 4;
constexpr thread_policy_flavor_t THREAD_TIME_CONSTRAINT_POLICY = 2;

struct thread_time_constraint_policy {
    uint32_t period;
    uint32_t computation;
    uint32_t constraint;
    boolean_t preemptible;
};
typedef struct thread_time_constraint_policy thread_time_constraint_policy_data_t;
constexpr mach_msg_type_number_t THREAD_TIME_CONSTRAINT_POLICY_COUNT = 4;

// The calling thread (only the calling thread's policy can be set).
thread_act_t mach_thread_self();
// KERN_SUCCESS once the thread runs under a real-time policy; KERN_FAILURE when the system refuses one (no
// privilege, no RealtimeKit), the thread then at the best nice value the process may give it.
kern_return_t thread_policy_set(thread_act_t thread, thread_policy_flavor_t flavor, thread_policy_t policy,
                                mach_msg_type_number_t count);
