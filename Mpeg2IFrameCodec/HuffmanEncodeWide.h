// The macroblock coder's AVX-512BW kernel, used where WideKernelsAvailable() says so: the last step of
// quantisation of one block, with the same bits as the SSE2 path.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// levels[i] = ((levels[i] x multiplier) >> 16 + rounding) >> 3 for the 64 values, 16-bit unsigned; the lanes of
// the first eight whose acMask lane is zero become 0. Returns the mask of zero levels (bit i: level i);
// *fast is whether every level is at most 127. rounding and acMask: 8 lanes each, 16-byte aligned.
uint64_t ScaleLevelsWide(uint16_t* levels, uint16_t multiplier, const uint16_t* rounding, const uint16_t* acMask,
                         bool* fast);

} // namespace com_velnor_kdt_SDK
