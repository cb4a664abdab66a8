// The nine sample conversions: whole groups through the packed path, smaller counts one sample at a time.
#include "SampleConversion.h"

#include "SampleConversionGroups.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace com_velnor_kdt_AudioDriver;

namespace {

constexpr double kScale32 = 2147483648.0;  // 2^31
constexpr float kUnscale32 = float(1.0 / kScale32);

// Truncation toward zero as the processor does it (out-of-range and NaN give the smallest integer).
SInt32 truncate(double y)
{
    return _mm_cvttsd_si32(_mm_set_sd(y));
}

// Single samples are computed in double precision: y = x times 2^31 plus the offset, the format's largest value
// from `limit` on, its smallest below full scale, else y truncated toward zero and cut to the format's width
// (its upper bits). Full scale thus gives 0x7FFFFFFF here where the packed path, limited in single precision,
// gives 0x7FFFFF80.
template <typename Dst>
Dst singleToInt(float x, double offset, double limit)
{
    const double y = double(x) * kScale32 + offset;
    if (y >= limit)
        return std::numeric_limits<Dst>::max();
    if (y < -kScale32)
        return std::numeric_limits<Dst>::min();
    return Dst(truncate(y) >> (32 - 8 * sizeof(Dst)));
}

SInt32 singleToInt32(float x)
{
    return singleToInt<SInt32>(x, 0.5, 2147483646.5);
}

// The 16-bit value is the upper half of a 32-bit result offset by half a 16-bit step.
SInt16 singleToInt16(float x)
{
    return singleToInt<SInt16>(x, 32768.0, 2147450879.0);
}

SInt32 singleToInt24(float x)
{
    return SInt32(std::fmin(std::fmax(std::floor(double(x) * 8388607.0 + 0.5), -8388608.0), 8388607.0));
}

float toFloat(SInt32 x)
{
    return float(x) * kUnscale32;
}

float toFloat(SInt16 x)
{
    return toFloat(SInt32(UInt32(UInt16(x)) << 16));
}

SInt32 reversed(SInt32 x)
{
    return SInt32(__builtin_bswap32(UInt32(x)));
}

SInt16 reversed(SInt16 x)
{
    return SInt16(__builtin_bswap16(UInt16(x)));
}

template <typename Src, typename Dst, typename Convert>
void eachSample(const Src* src, Dst* dst, unsigned int count, Convert convert)
{
    for (unsigned int i = 0; i < count; ++i)
        dst[i] = convert(src[i]);
}

template <typename Src>
void intToFloat(const Src* src, float* dst, unsigned int count, bool swapped)
{
    constexpr unsigned int step = sizeof(Src) == 2 ? kGroup16 : kGroup32;
    if (count < step)
        eachSample(src, dst, count, [swapped](Src x) { return toFloat(swapped ? reversed(x) : x); });
    else if constexpr (sizeof(Src) == 2)
        groupsInt16ToFloat(src, dst, count, swapped);
    else
        groupsInt32ToFloat(src, dst, count, swapped);
}

template <typename Dst, typename Convert>
void floatToInt(const float* src, Dst* dst, unsigned int count, bool swapped, Convert single)
{
    const RoundingTowardMinusInfinity rounding;
    constexpr unsigned int step = sizeof(Dst) == 2 ? kGroup16 : kGroup32;
    if (count < step) {
        eachSample(src, dst, count, [&](float x) { return swapped ? reversed(single(x)) : single(x); });
    } else if constexpr (sizeof(Dst) == 2) {
        groupsFloatToInt16(src, dst, count, swapped);
    } else {
        groupsFloatToInt32(src, dst, count, swapped);
    }
}

}  // namespace

extern "C" {

void NativeInt32ToFloat32_X86(const SInt32* src, float* dst, unsigned int count)
{
    intToFloat(src, dst, count, false);
}

void SwapInt32ToFloat32_X86(const SInt32* src, float* dst, unsigned int count)
{
    intToFloat(src, dst, count, true);
}

void NativeInt16ToFloat32_X86(const SInt16* src, float* dst, unsigned int count)
{
    intToFloat(src, dst, count, false);
}

void SwapInt16ToFloat32_X86(const SInt16* src, float* dst, unsigned int count)
{
    intToFloat(src, dst, count, true);
}

void Float32ToNativeInt32_X86(const float* src, SInt32* dst, unsigned int count)
{
    floatToInt(src, dst, count, false, singleToInt32);
}

void Float32ToSwapInt32_X86(const float* src, SInt32* dst, unsigned int count)
{
    floatToInt(src, dst, count, true, singleToInt32);
}

void Float32ToNativeInt16_X86(const float* src, SInt16* dst, unsigned int count)
{
    floatToInt(src, dst, count, false, singleToInt16);
}

void Float32ToSwapInt16_X86(const float* src, SInt16* dst, unsigned int count)
{
    floatToInt(src, dst, count, true, singleToInt16);
}

void Float32ToNativeInt24_X86(const float* src, UInt8* dst, unsigned int count)
{
    const RoundingTowardMinusInfinity rounding;
    if (count >= kGroup32)
        return groupsFloatToInt24(src, dst, count);
    for (unsigned int i = 0; i < count; ++i)
        writeInt24(dst + 3 * i, singleToInt24(src[i]));
}

}  // extern "C"
