// Restricting the processors a command's codec may use (-t): the codec starts one worker per usable processor.
#include "ProcessorLimit.h"

#include "ToolValues.h"

#include <sched.h>

namespace mpeg2i {

bool LimitProcessors(uint32_t threads)
{
    cpu_set_t allowed, chosen;
    CPU_ZERO(&allowed);
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return false;
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < static_cast<int>(threads); ++cpu) {
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &chosen);
    }
    return sched_setaffinity(0, sizeof(chosen), &chosen) == 0;
}

bool ApplyThreadOption(const Arguments& arguments)
{
    if (!arguments.has("-t"))
        return true;
    auto threads = ParseUnsigned(arguments.options.at("-t"), 1, CPU_SETSIZE);
    return threads && LimitProcessors(*threads);
}

} // namespace mpeg2i
