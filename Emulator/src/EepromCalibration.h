// The neutral calibration that factory EEPROM images carry.
#pragma once

#include <array>
#include <cstdint>

namespace Emulator {

extern const std::array<uint8_t, 256> kNeutralEeprom;

}  // namespace Emulator
