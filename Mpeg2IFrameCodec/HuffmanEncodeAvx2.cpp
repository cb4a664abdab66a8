// The macroblock coder's AVX2 kernel; built for AVX2, as every *Avx2.cpp (CMakeLists.txt), and run only at that
// level (KernelLevel()).
#include "HuffmanEncodeWide.h"

#include <immintrin.h>

namespace com_velnor_kdt_SDK {

namespace {

// One bit per 16-bit lane of two compare results (levels 0-15, then 16-31): the byte pack works within each half,
// so its quarters are put back in order first.
inline uint32_t LaneBits(__m256i low, __m256i high)
{
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8)));
}

} // namespace

uint64_t ScaleLevelsAvx2(uint16_t* levels, uint16_t multiplier, const uint16_t* rounding, const uint16_t* acMask,
                         bool* fast)
{
    const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(multiplier));
    const __m256i round = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(rounding)));
    // The first eight levels keep their lane where acMask is set, the next eight all of theirs.
    const __m128i firstMask = _mm_load_si128(reinterpret_cast<const __m128i*>(acMask));
    const __m256i keepFirst = _mm256_set_m128i(_mm_set1_epi16(-1), firstMask);
    auto* p = reinterpret_cast<__m256i*>(levels);
    auto scale = [&](int i) {
        const __m256i product = _mm256_mulhi_epu16(_mm256_loadu_si256(p + i), factor);
        __m256i level = _mm256_srli_epi16(_mm256_add_epi16(product, round), 3);
        if (i == 0)
            level = _mm256_and_si256(level, keepFirst);
        _mm256_storeu_si256(p + i, level);
        return level;
    };
    // Named registers: GCC keeps an array of them in memory.
    const __m256i level0 = scale(0), level1 = scale(1), level2 = scale(2), level3 = scale(3);
    const __m256i limit = _mm256_set1_epi16(127);
    const __m256i largest = _mm256_max_epu16(_mm256_max_epu16(level0, level1), _mm256_max_epu16(level2, level3));
    const __m256i tooLarge = _mm256_cmpgt_epi16(largest, limit);
    *fast = _mm256_testz_si256(tooLarge, tooLarge) != 0;
    const __m256i zero = _mm256_setzero_si256();
    const uint64_t low = LaneBits(_mm256_cmpeq_epi16(level0, zero), _mm256_cmpeq_epi16(level1, zero));
    const uint64_t high = LaneBits(_mm256_cmpeq_epi16(level2, zero), _mm256_cmpeq_epi16(level3, zero));
    return low | high << 32;
}

} // namespace com_velnor_kdt_SDK
