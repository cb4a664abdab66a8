// Packed (four or eight samples per step) paths of the sample conversions, and what both paths share.
#pragma once

#include <libkern/OSTypes.h>

#include <xmmintrin.h>

namespace com_velnor_kdt_AudioDriver {

constexpr unsigned kGroup32 = 4;  // samples per step of the 32-bit and 24-bit members
constexpr unsigned kGroup16 = 8;  // samples per step of the 16-bit members

// Float-to-integer conversions run with the processor rounding toward minus infinity, so that adding 0.5 and
// converting rounds to nearest, halves upward, without a separate floor; the caller's mode is put back after.
class RoundingTowardMinusInfinity {
public:
    RoundingTowardMinusInfinity() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~_MM_ROUND_MASK) | _MM_ROUND_DOWN); }
    ~RoundingTowardMinusInfinity() { _mm_setcsr(saved_); }
    RoundingTowardMinusInfinity(const RoundingTowardMinusInfinity&) = delete;
    RoundingTowardMinusInfinity& operator=(const RoundingTowardMinusInfinity&) = delete;

private:
    unsigned int saved_;
};

inline void writeInt24(UInt8* dst, SInt32 value)
{
    dst[0] = UInt8(value);
    dst[1] = UInt8(value >> 8);
    dst[2] = UInt8(value >> 16);
}

// Each needs count of at least one step; the float-to-integer ones expect the rounding mode set above.
void groupsInt32ToFloat(const SInt32* src, float* dst, unsigned int count, bool swapped);
void groupsInt16ToFloat(const SInt16* src, float* dst, unsigned int count, bool swapped);
void groupsFloatToInt32(const float* src, SInt32* dst, unsigned int count, bool swapped);
void groupsFloatToInt16(const float* src, SInt16* dst, unsigned int count, bool swapped);
void groupsFloatToInt24(const float* src, UInt8* dst, unsigned int count);

}  // namespace com_velnor_kdt_AudioDriver
