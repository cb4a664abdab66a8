// The board clock's tables, indexed by video standard: ticks per vertical sync, tick period and triple duration.
#include "Clock.h"

namespace com_velnor_kdt_Quarnheim {

// 4, 5, 8 or 10: every value divides 40, the step the counter is resynchronised to.
const uint32_t g_hardwareClocksPerVsync[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    4, 4, 4, 4, 4, 4, 4, 5, 4, 4,         // 0-9
    10, 4, 4, 4, 4, 4, 10, 4, 4, 10,      // 10-19
    8, 8, 8, 8, 8, 8, 10, 10, 10, 10,     // 20-29
    8, 8, 8, 8, 10, 8, 8, 10, 8,          // 30-38
};

// Register 44; 0 for a standard that has no output clock.
const uint32_t g_clockLoadCountLookUp[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    225654, 270432, 270432, 372570, 310475, 372570, 310475, 310750, 372570, 310475,  // 0-9
    0, 270432, 225654, 225654, 270432, 270432, 0, 270432, 225654, 0,                  // 10-19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                     // 20-29
    0, 0, 0, 0, 310750, 372570, 310475, 310750, 310475,                               // 30-38
};

// Three tick durations in 100-ns units: 150000 at 200 Hz, 125125 at 239.76 Hz, 125000 at 240 Hz.
const uint32_t g_tripleDuration[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    125125, 150000, 150000, 150000, 125125, 150000, 125125, 125125, 150000, 125125,  // 0-9
    0, 150000, 125125, 125125, 150000, 150000, 0, 150000, 125125, 0,                  // 10-19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                     // 20-29
    0, 0, 0, 0, 125125, 150000, 125125, 125000, 125000,                               // 30-38
};

}  // namespace com_velnor_kdt_Quarnheim
