// Register description of the video amplifier/filter (Ths7353): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Ths7353RegisterEnum : uint32_t {
    kThs7353Channel1 = 0,  // 0x01
    kThs7353Channel2 = 1,  // 0x02
    kThs7353Channel3 = 2,  // 0x03
};

constexpr uint32_t kThs7353RegisterCount = 3;

extern const char g_ths7353FileName[];
extern const char g_ths7353SpecDate[];
extern const uint32_t g_ths7353RegisterOffsetArray[kThs7353RegisterCount];
extern const uint8_t g_ths7353RegisterReadMaskArray[kThs7353RegisterCount];
extern const uint8_t g_ths7353RegisterWriteMaskArray[kThs7353RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
