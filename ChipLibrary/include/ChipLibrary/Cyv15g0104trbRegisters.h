// Register description of the SDI serializer/deserializer (Cyv15g0104trb): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Cyv15g0104trbRegisterEnum : uint32_t {
    kCyv15g0104trbRegister00 = 0,  // 0x00
    kCyv15g0104trbRegister01 = 1,  // 0x01
    kCyv15g0104trbRegister02 = 2,  // 0x02
    kCyv15g0104trbRegister05 = 3,  // 0x05
    kCyv15g0104trbRegister06 = 4,  // 0x06
    kCyv15g0104trbRegister07 = 5,  // 0x07
};

constexpr uint32_t kCyv15g0104trbRegisterCount = 6;

extern const char g_cyv15g0104trbFileName[];
extern const char g_cyv15g0104trbSpecDate[];
extern const uint32_t g_cyv15g0104trbRegisterOffsetArray[kCyv15g0104trbRegisterCount];
extern const uint8_t g_cyv15g0104trbRegisterReadMaskArray[kCyv15g0104trbRegisterCount];
extern const uint8_t g_cyv15g0104trbRegisterWriteMaskArray[kCyv15g0104trbRegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
