// Register description of the sync separator (El4511): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum El4511RegisterEnum : uint32_t {
    kEl4511Register01 = 0,  // 0x01
    kEl4511Register02 = 1,  // 0x02
    kEl4511Register03 = 2,  // 0x03
    kEl4511Register04 = 3,  // 0x04
    kEl4511Register06 = 4,  // 0x06
    kEl4511Register07 = 5,  // 0x07
    kEl4511Register08 = 6,  // 0x08
    kEl4511Register09 = 7,  // 0x09
    kEl4511Register0D = 8,  // 0x0D
    kEl4511Register0E = 9,  // 0x0E
    kEl4511Register10 = 10,  // 0x10
};

constexpr uint32_t kEl4511RegisterCount = 11;

extern const char g_el4511FileName[];
extern const char g_el4511SpecDate[];
extern const uint32_t g_el4511RegisterOffsetArray[kEl4511RegisterCount];
extern const uint8_t g_el4511RegisterReadMaskArray[kEl4511RegisterCount];
extern const uint8_t g_el4511RegisterWriteMaskArray[kEl4511RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
