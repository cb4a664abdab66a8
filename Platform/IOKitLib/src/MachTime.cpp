// Program sleeps on the machine clock, so that a program's waits pass in moments on a test's virtual clock.
#include <mach/mach_time.h>

#include <Machine/Clock.h>

kern_return_t mach_timebase_info(mach_timebase_info_t info)
{
    if (!info)
        return KERN_FAILURE;
    info->numer = 1;
    info->denom = 1;
    return KERN_SUCCESS;
}

kern_return_t mach_wait_until(uint64_t deadline)
{
    Machine::sleepUntil(deadline);
    return KERN_SUCCESS;
}
