// Register description of the analog video encoder (Adv7321): register indices, addresses and masks.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_ChipLibrary {

enum Adv7321RegisterEnum : uint32_t {
    kAdv7321Register00 = 0,  // 0x00
    kAdv7321Register01 = 1,  // 0x01
    kAdv7321Register02 = 2,  // 0x02
    kAdv7321Register03 = 3,  // 0x03
    kAdv7321Register04 = 4,  // 0x04
    kAdv7321Register05 = 5,  // 0x05
    kAdv7321Register06 = 6,  // 0x06
    kAdv7321Register07 = 7,  // 0x07
    kAdv7321Register08 = 8,  // 0x08
    kAdv7321Register09 = 9,  // 0x09
    kAdv7321Register0A = 10,  // 0x0A
    kAdv7321Register0B = 11,  // 0x0B
    kAdv7321Register0C = 12,  // 0x0C
    kAdv7321Register0D = 13,  // 0x0D
    kAdv7321Register0E = 14,  // 0x0E
    kAdv7321Register0F = 15,  // 0x0F
    kAdv7321Register10 = 16,  // 0x10
    kAdv7321Register11 = 17,  // 0x11
    kAdv7321Register12 = 18,  // 0x12
    kAdv7321Register13 = 19,  // 0x13
    kAdv7321Register14 = 20,  // 0x14
    kAdv7321Register15 = 21,  // 0x15
    kAdv7321Register16 = 22,  // 0x16
    kAdv7321Register17 = 23,  // 0x17
    kAdv7321Register20 = 24,  // 0x20
    kAdv7321Register21 = 25,  // 0x21
    kAdv7321Register22 = 26,  // 0x22
    kAdv7321Register23 = 27,  // 0x23
    kAdv7321Register24 = 28,  // 0x24
    kAdv7321Register25 = 29,  // 0x25
    kAdv7321Register26 = 30,  // 0x26
    kAdv7321Register27 = 31,  // 0x27
    kAdv7321Register28 = 32,  // 0x28
    kAdv7321Register29 = 33,  // 0x29
    kAdv7321Register2A = 34,  // 0x2A
    kAdv7321Register2B = 35,  // 0x2B
    kAdv7321Register2C = 36,  // 0x2C
    kAdv7321Register2D = 37,  // 0x2D
    kAdv7321Register2E = 38,  // 0x2E
    kAdv7321Register2F = 39,  // 0x2F
    kAdv7321Register30 = 40,  // 0x30
    kAdv7321Register31 = 41,  // 0x31
    kAdv7321Register32 = 42,  // 0x32
    kAdv7321Register33 = 43,  // 0x33
    kAdv7321Register34 = 44,  // 0x34
    kAdv7321Register35 = 45,  // 0x35
    kAdv7321Register36 = 46,  // 0x36
    kAdv7321Register37 = 47,  // 0x37
    kAdv7321Register40 = 48,  // 0x40
    kAdv7321Register41 = 49,  // 0x41
    kAdv7321Register42 = 50,  // 0x42
    kAdv7321Register43 = 51,  // 0x43
    kAdv7321Register44 = 52,  // 0x44
    kAdv7321Register45 = 53,  // 0x45
    kAdv7321Register46 = 54,  // 0x46
    kAdv7321Register47 = 55,  // 0x47
    kAdv7321Register48 = 56,  // 0x48
    kAdv7321Register49 = 57,  // 0x49
    kAdv7321Register4A = 58,  // 0x4A
    kAdv7321Register4B = 59,  // 0x4B
    kAdv7321Register4C = 60,  // 0x4C
    kAdv7321Register4D = 61,  // 0x4D
    kAdv7321Register4E = 62,  // 0x4E
    kAdv7321Register4F = 63,  // 0x4F
    kAdv7321Register50 = 64,  // 0x50
    kAdv7321Register51 = 65,  // 0x51
    kAdv7321Register52 = 66,  // 0x52
    kAdv7321Register53 = 67,  // 0x53
    kAdv7321Register54 = 68,  // 0x54
    kAdv7321Register55 = 69,  // 0x55
    kAdv7321Register56 = 70,  // 0x56
    kAdv7321Register57 = 71,  // 0x57
    kAdv7321Register58 = 72,  // 0x58
    kAdv7321Register59 = 73,  // 0x59
    kAdv7321Register5A = 74,  // 0x5A
    kAdv7321Register5B = 75,  // 0x5B
    kAdv7321Register5C = 76,  // 0x5C
    kAdv7321Register5D = 77,  // 0x5D
    kAdv7321Register5E = 78,  // 0x5E
    kAdv7321Register5F = 79,  // 0x5F
    kAdv7321Register60 = 80,  // 0x60
    kAdv7321Register61 = 81,  // 0x61
    kAdv7321Register62 = 82,  // 0x62
    kAdv7321Register63 = 83,  // 0x63
    kAdv7321Register64 = 84,  // 0x64
    kAdv7321Register65 = 85,  // 0x65
    kAdv7321Register66 = 86,  // 0x66
    kAdv7321Register6A = 87,  // 0x6A
    kAdv7321Register6B = 88,  // 0x6B
    kAdv7321Register6C = 89,  // 0x6C
    kAdv7321Register6D = 90,  // 0x6D
    kAdv7321Register6E = 91,  // 0x6E
    kAdv7321Register6F = 92,  // 0x6F
    kAdv7321Register70 = 93,  // 0x70
    kAdv7321Register71 = 94,  // 0x71
    kAdv7321Register72 = 95,  // 0x72
    kAdv7321Register73 = 96,  // 0x73
    kAdv7321Register74 = 97,  // 0x74
    kAdv7321Register75 = 98,  // 0x75
    kAdv7321Register76 = 99,  // 0x76
    kAdv7321Register77 = 100,  // 0x77
    kAdv7321Register78 = 101,  // 0x78
    kAdv7321Register79 = 102,  // 0x79
    kAdv7321Register7A = 103,  // 0x7A
    kAdv7321Register7B = 104,  // 0x7B
    kAdv7321Register7C = 105,  // 0x7C
    kAdv7321Register7D = 106,  // 0x7D
    kAdv7321Register7E = 107,  // 0x7E
    kAdv7321Register7F = 108,  // 0x7F
};

constexpr uint32_t kAdv7321RegisterCount = 109;

extern const char g_adv7321FileName[];
extern const char g_adv7321SpecDate[];
extern const uint32_t g_adv7321RegisterOffsetArray[kAdv7321RegisterCount];
extern const uint8_t g_adv7321RegisterReadMaskArray[kAdv7321RegisterCount];
extern const uint8_t g_adv7321RegisterWriteMaskArray[kAdv7321RegisterCount];

}  // namespace com_velnor_kdt_ChipLibrary
