// Register description of the 8-channel audio DAC (Pcm1681): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Pcm1681RegisterEnum : uint32_t {
    kPcm1681Register01 = 0,  // 0x01
    kPcm1681Register02 = 1,  // 0x02
    kPcm1681Register03 = 2,  // 0x03
    kPcm1681Register04 = 3,  // 0x04
    kPcm1681Register05 = 4,  // 0x05
    kPcm1681Register06 = 5,  // 0x06
    kPcm1681Register07 = 6,  // 0x07
    kPcm1681Register08 = 7,  // 0x08
    kPcm1681Register09 = 8,  // 0x09
    kPcm1681Register0A = 9,  // 0x0A
    kPcm1681Register0B = 10,  // 0x0B
    kPcm1681Register0C = 11,  // 0x0C
    kPcm1681Register0D = 12,  // 0x0D
    kPcm1681Register10 = 13,  // 0x10
    kPcm1681Register11 = 14,  // 0x11
    kPcm1681Register12 = 15,  // 0x12
    kPcm1681Register13 = 16,  // 0x13
};

constexpr uint32_t kPcm1681RegisterCount = 17;

extern const char g_pcm1681FileName[];
extern const char g_pcm1681SpecDate[];
extern const uint32_t g_pcm1681RegisterOffsetArray[kPcm1681RegisterCount];
extern const uint8_t g_pcm1681RegisterReadMaskArray[kPcm1681RegisterCount];
extern const uint8_t g_pcm1681RegisterWriteMaskArray[kPcm1681RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
