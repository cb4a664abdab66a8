// Packed paths of the sample conversions: SSE2 steps over groups, with the unaligned head and the short tail
// converted as overlapping whole groups.
#include "SampleConversionGroups.h"

#include <emmintrin.h>

#include <cstdint>

namespace com_velnor_kdt_AudioDriver {

namespace {

constexpr float kInt32Scale = 2147483648.0f;  // 2^31
constexpr float kInt32Unscale = 1.0f / kInt32Scale;
constexpr float kInt16Scale = 32768.0f;
constexpr float kInt24Scale = 8388607.0f;
constexpr float kInt32Low = -2147483648.0f;
constexpr float kInt32High = 2147483520.0f;  // the largest float below 2^31
constexpr float kInt24Low = -8388608.0f;
constexpr float kInt24High = 8388607.0f;

struct Int24 {
    UInt8 bytes[3];
};
static_assert(sizeof(Int24) == 3);

// Converts the first group unaligned, goes on from the first destination sample on a 16-byte boundary (stores
// then never straddle a cache line), and ends with the whole group that finishes at the last sample. The
// overlapping samples are converted twice with the same result, since source and destination do not overlap.
template <unsigned Step, typename Src, typename Dst, typename Kernel>
void walkGroups(const Src* src, Dst* dst, unsigned int count, Kernel kernel)
{
    kernel(src, dst);
    unsigned int i = Step;
    if constexpr (16 % sizeof(Dst) == 0) {
        const auto misalign = reinterpret_cast<std::uintptr_t>(dst) % 16;
        if (misalign != 0 && misalign % sizeof(Dst) == 0)
            i = unsigned((16 - misalign) / sizeof(Dst));
    }
    for (; i + Step <= count; i += Step)
        kernel(src + i, dst + i);
    if (i < count)
        kernel(src + count - Step, dst + count - Step);
}

__m128i swapBytes16(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

__m128i swapBytes32(__m128i v)
{
    constexpr int kSwapHalves = _MM_SHUFFLE(2, 3, 0, 1);
    return swapBytes16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kSwapHalves), kSwapHalves));
}

__m128i loadInts(const void* src)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(src));
}

void storeInts(void* dst, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(dst), v);
}

__m128 intsToFloats(__m128i v)
{
    return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(kInt32Unscale));
}

// x times the scale plus 0.5, limited, then converted with the current (downward) rounding.
__m128i floorScaled(__m128 x, float scale, float low, float high)
{
    const __m128 y = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(scale)), _mm_set1_ps(0.5f));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(y, _mm_set1_ps(low)), _mm_set1_ps(high)));
}

template <bool Swapped>
void int32ToFloat(const SInt32* src, float* dst, unsigned int count)
{
    walkGroups<kGroup32>(src, dst, count, [](const SInt32* s, float* d) {
        const __m128i v = loadInts(s);
        _mm_storeu_ps(d, intsToFloats(Swapped ? swapBytes32(v) : v));
    });
}

template <bool Swapped>
void int16ToFloat(const SInt16* src, float* dst, unsigned int count)
{
    walkGroups<kGroup16>(src, dst, count, [](const SInt16* s, float* d) {
        __m128i v = loadInts(s);
        if constexpr (Swapped)
            v = swapBytes16(v);
        // Interleaving with zeros below puts each sample in the upper half of a 32-bit word.
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_ps(d, intsToFloats(_mm_unpacklo_epi16(zero, v)));
        _mm_storeu_ps(d + 4, intsToFloats(_mm_unpackhi_epi16(zero, v)));
    });
}

template <bool Swapped>
void floatToInt32(const float* src, SInt32* dst, unsigned int count)
{
    walkGroups<kGroup32>(src, dst, count, [](const float* s, SInt32* d) {
        const __m128i v = floorScaled(_mm_loadu_ps(s), kInt32Scale, kInt32Low, kInt32High);
        storeInts(d, Swapped ? swapBytes32(v) : v);
    });
}

template <bool Swapped>
void floatToInt16(const float* src, SInt16* dst, unsigned int count)
{
    walkGroups<kGroup16>(src, dst, count, [](const float* s, SInt16* d) {
        const __m128i low = floorScaled(_mm_loadu_ps(s), kInt16Scale, kInt32Low, kInt32High);
        const __m128i high = floorScaled(_mm_loadu_ps(s + 4), kInt16Scale, kInt32Low, kInt32High);
        const __m128i v = _mm_packs_epi32(low, high);
        storeInts(d, Swapped ? swapBytes16(v) : v);
    });
}

}  // namespace

void groupsInt32ToFloat(const SInt32* src, float* dst, unsigned int count, bool swapped)
{
    swapped ? int32ToFloat<true>(src, dst, count) : int32ToFloat<false>(src, dst, count);
}

void groupsInt16ToFloat(const SInt16* src, float* dst, unsigned int count, bool swapped)
{
    swapped ? int16ToFloat<true>(src, dst, count) : int16ToFloat<false>(src, dst, count);
}

void groupsFloatToInt32(const float* src, SInt32* dst, unsigned int count, bool swapped)
{
    swapped ? floatToInt32<true>(src, dst, count) : floatToInt32<false>(src, dst, count);
}

void groupsFloatToInt16(const float* src, SInt16* dst, unsigned int count, bool swapped)
{
    swapped ? floatToInt16<true>(src, dst, count) : floatToInt16<false>(src, dst, count);
}

void groupsFloatToInt24(const float* src, UInt8* dst, unsigned int count)
{
    walkGroups<kGroup32>(src, reinterpret_cast<Int24*>(dst), count, [](const float* s, Int24* d) {
        alignas(16) SInt32 words[kGroup32];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), floorScaled(_mm_loadu_ps(s), kInt24Scale, kInt24Low,
                                                                         kInt24High));
        for (unsigned int i = 0; i < kGroup32; ++i)
            writeInt24(d[i].bytes, words[i]);
    });
}

}  // namespace com_velnor_kdt_AudioDriver
