// Which pixel formats the scaler reads and writes, and the packing family it programs for each.
#include "Scaler.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

const uint8_t Scaler::g_sourceFormatSupportedLookUp[kNumberOfVideoFormats] = {1, 1, 1, 1, 1};
const uint8_t Scaler::g_destinationFormatSupportedLookUp[kNumberOfVideoFormats] = {1, 1, 1, 1, 0};
const uint32_t Scaler::g_vidformatLookUp[kNumberOfVideoFormats] = {0, 0, 1, 1, 7};

}  // namespace com_velnor_kdt_Quarnheim
