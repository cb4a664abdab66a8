// The macroblock coder's AVX-512BW kernel; built for AVX2 and AVX-512BW, as every *Avx512.cpp (CMakeLists.txt), and
// run only at that level (KernelLevel()).
#include "HuffmanEncodeWide.h"

#include <immintrin.h>

namespace com_velnor_kdt_SDK {

uint64_t ScaleLevelsAvx512(uint16_t* levels, uint16_t multiplier, const uint16_t* rounding, const uint16_t* acMask,
                           bool* fast)
{
    const __m512i factor = _mm512_set1_epi16(static_cast<int16_t>(multiplier));
    // The 8-lane rounding in every 128-bit quarter (zero-masking: GCC 12's plain broadcast warns).
    const __m512i round =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_load_si128(reinterpret_cast<const __m128i*>(rounding)));
    // The first eight levels keep their lane where acMask is set: one bit per lane from the compare, packed to bytes.
    const __m128i none = _mm_setzero_si128();
    const __m128i cleared = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acMask)), none);
    const __mmask32 keepFirst = ~static_cast<__mmask32>(_mm_movemask_epi8(_mm_packs_epi16(cleared, none)));
    auto scale = [&](uint16_t* p, __mmask32 keep) {
        const __m512i product = _mm512_mulhi_epu16(_mm512_loadu_si512(p), factor);
        const __m512i level = _mm512_maskz_srli_epi16(keep, _mm512_add_epi16(product, round), 3);
        _mm512_storeu_si512(p, level);
        return level;
    };
    const __m512i first = scale(levels, keepFirst);
    const __m512i second = scale(levels + 32, ~__mmask32{0});
    const __m512i limit = _mm512_set1_epi16(127);
    *fast = (_mm512_cmpgt_epi16_mask(first, limit) | _mm512_cmpgt_epi16_mask(second, limit)) == 0;
    const __m512i zero = _mm512_setzero_si512();
    return static_cast<uint64_t>(_mm512_cmpeq_epi16_mask(first, zero)) |
           static_cast<uint64_t>(_mm512_cmpeq_epi16_mask(second, zero)) << 32;
}

} // namespace com_velnor_kdt_SDK
