// Timecode of one captured frame; crosses into user space inside the capture ring's frame record.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

struct TimecodeData {
    uint64_t timecode0;  // two 32-bit words of the board's first timecode reader
    uint64_t timecode1;  // two words of the second reader
    uint64_t timecode2;  // always 0
    uint8_t isTimecode0Valid;
    uint8_t isTimecode1Valid;
    uint8_t isTimecode2Valid;  // always 0
    uint8_t reserved[5];
};

static_assert(sizeof(TimecodeData) == 32);
static_assert(offsetof(TimecodeData, timecode0) == 0 && offsetof(TimecodeData, timecode1) == 8 &&
              offsetof(TimecodeData, timecode2) == 16 && offsetof(TimecodeData, isTimecode0Valid) == 24 &&
              offsetof(TimecodeData, isTimecode1Valid) == 25 && offsetof(TimecodeData, isTimecode2Valid) == 26);

}  // namespace com_velnor_kdt_DriverHelpers
