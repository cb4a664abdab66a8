// Absolute time as programs read and wait on it: nanoseconds of the machine clock.
#pragma once

#include <mach/mach.h>

struct mach_timebase_info {
    uint32_t numer;
    uint32_t denom;
};
typedef struct mach_timebase_info* mach_timebase_info_t;
typedef struct mach_timebase_info mach_timebase_info_data_t;

uint64_t mach_absolute_time();
// Absolute time units are nanoseconds: 1/1.
kern_return_t mach_timebase_info(mach_timebase_info_t info);
// Sleeps the calling thread until the machine clock reaches `deadline`.
kern_return_t mach_wait_until(uint64_t deadline);
