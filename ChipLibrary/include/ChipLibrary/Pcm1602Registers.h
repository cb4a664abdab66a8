// Register description of the 6-channel audio DAC (Pcm1602): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Pcm1602RegisterEnum : uint32_t {
    kPcm1602Register01 = 0,  // 0x01
    kPcm1602Register02 = 1,  // 0x02
    kPcm1602Register03 = 2,  // 0x03
    kPcm1602Register04 = 3,  // 0x04
    kPcm1602Register05 = 4,  // 0x05
    kPcm1602Register06 = 5,  // 0x06
    kPcm1602Register07 = 6,  // 0x07
    kPcm1602Register08 = 7,  // 0x08
    kPcm1602Register09 = 8,  // 0x09
    kPcm1602Register0A = 9,  // 0x0A
    kPcm1602Register0B = 10,  // 0x0B
    kPcm1602Register0C = 11,  // 0x0C
};

constexpr uint32_t kPcm1602RegisterCount = 12;

extern const char g_pcm1602FileName[];
extern const char g_pcm1602SpecDate[];
extern const uint32_t g_pcm1602RegisterOffsetArray[kPcm1602RegisterCount];
extern const uint8_t g_pcm1602RegisterReadMaskArray[kPcm1602RegisterCount];
extern const uint8_t g_pcm1602RegisterWriteMaskArray[kPcm1602RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
