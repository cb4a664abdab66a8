// The row that a table indexed by video standard gives for a standard, also for one the table does not hold.
#pragma once

#include <DriverHelpers/VideoStandards.h>

namespace com_velnor_kdt_Quarnheim {

// A standard beyond the 39 rows reads the last row, as the genlock keeps the delays of such a standard, so that
// no lookup ever reads past a table.
inline com_velnor_kdt_DriverHelpers::VideoStandardEnum standardTableRow(
    com_velnor_kdt_DriverHelpers::VideoStandardEnum standard)
{
    constexpr uint32_t kLastRow = com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards - 1;
    return standard > kLastRow ? static_cast<com_velnor_kdt_DriverHelpers::VideoStandardEnum>(kLastRow) : standard;
}

}  // namespace com_velnor_kdt_Quarnheim
