// Images of the box's 256-byte factory EEPROM: model text, serial number, format revision, codec memory timing,
// calibration, and the CRC over bytes 0 to 253.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Emulator {

constexpr size_t kEepromSize = 256;

struct EepromOptions {
    std::string model = "HL40";       // up to 16 characters, at byte 12
    std::string serial = "H4000001";  // 8 characters, at byte 212
    uint8_t revision = 2;             // format revision, byte 5
    uint8_t codecTiming = 0x20;       // codec memory timing, byte 228
    bool badCrc = false;              // store a CRC that does not check
};

// A factory image with neutral calibration.
std::vector<uint8_t> makeEepromImage(const EepromOptions& options = {});

// The CRC of bytes 0 to 253: from 0x027B, for each little-endian 16-bit word w, t = (crc << 1) ^ w, then
// crc = t + (bit 15 ^ bit 14 ^ bit 9 ^ bit 6 of t), all in 16 bits.
uint16_t eepromCrc(std::span<const uint8_t> image);

}  // namespace Emulator
