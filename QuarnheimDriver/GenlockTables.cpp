// The genlock block's tables, indexed by video standard: black-burst preloads and the control register's code.
#include "Genlock.h"

namespace com_velnor_kdt_Quarnheim {

// Three parallel tables turn a video standard into genlock settings, so one index must mean the
// same standard in each. Standard 3, for example, gives a vertical preload of 2, a horizontal
// preload of 1127 and control code 8. The 65535 entries sit at the same indexes in both preload
// tables, and a change to one needs the matching change in the other.
const uint32_t g_vPreloadLookupBlackBurst[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    5, 2, 2, 2, 2, 2, 2, 2, 2, 2,                                                   // 0-9
    65535, 65535, 65535, 5, 2, 2, 65535, 65535, 65535, 65535,                       // 10-19
    65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,           // 20-29
    65535, 65535, 65535, 65535, 2, 2, 2, 2, 2,                                      // 30-38
};

// A row left short still compiles and fills the tail with zeros, so count the entries when a
// standard is added.
const uint32_t g_hPreloadLookupBlackBurst[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    1200, 1192, 1192, 1127, 796, 1216, 775, 1327, 1216, 775,                        // 0-9
    65535, 65535, 65535, 1200, 1192, 1192, 65535, 65535, 65535, 65535,              // 10-19
    65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535,           // 20-29
    65535, 65535, 65535, 65535, 1327, 1216, 775, 1319, 775,                         // 30-38
};

// Register 51 bits 12-8.
const uint32_t g_genctlStdLookup[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards] = {
    16, 17, 17, 8, 6, 3, 5, 1, 3, 5,        // 0-9
    18, 19, 18, 16, 17, 17, 18, 19, 18, 6,  // 10-19
    8, 6, 19, 18, 19, 18, 0, 0, 0, 0,       // 20-29
    0, 0, 0, 0, 0, 2, 4, 0, 4,              // 30-38
};

}  // namespace com_velnor_kdt_Quarnheim
