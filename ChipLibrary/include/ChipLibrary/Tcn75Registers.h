// Register description of the temperature sensor (Tcn75): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Tcn75RegisterEnum : uint32_t {
    kTcn75Temperature = 0,  // 0x00
    kTcn75Configuration = 1,  // 0x01
    kTcn75Hysteresis = 2,  // 0x02
    kTcn75SetPoint = 3,  // 0x03
};

constexpr uint32_t kTcn75RegisterCount = 4;

extern const char g_tcn75FileName[];
extern const char g_tcn75SpecDate[];
extern const uint32_t g_tcn75RegisterOffsetArray[kTcn75RegisterCount];
extern const uint16_t g_tcn75RegisterReadMaskArray[kTcn75RegisterCount];
extern const uint16_t g_tcn75RegisterWriteMaskArray[kTcn75RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
