// The macroblock coder's wide kernels, in an AVX2 and an AVX-512BW form, used at the level KernelLevel() allows:
// the last step of quantisation of one block, with the same bits as the SSE2 path.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// levels[i] = ((levels[i] x multiplier) >> 16 + rounding) >> 3 for the 64 values, 16-bit unsigned; the lanes of
// the first eight whose acMask lane is zero become 0. Returns the mask of zero levels (bit i: level i);
// *fast is whether every level is at most 127. rounding and acMask: 8 lanes each, 16-byte aligned.
uint64_t ScaleLevelsAvx2(uint16_t* levels, uint16_t multiplier, const uint16_t* rounding, const uint16_t* acMask,
                         bool* fast);
uint64_t ScaleLevelsAvx512(uint16_t* levels, uint16_t multiplier, const uint16_t* rounding, const uint16_t* acMask,
                           bool* fast);

} // namespace com_velnor_kdt_SDK
