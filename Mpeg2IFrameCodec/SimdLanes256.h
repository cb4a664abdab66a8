// The lane operations of SimdLanes128.h on 256-bit registers (AVX2) that hold the same row of two 8x8 blocks
// side by side, the first block in the low half; every operation stays within its 128-bit half, so each half
// gives the bits of the 128-bit path. For the files built for AVX2 only.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace com_velnor_kdt_SDK {
namespace {

struct Lanes256 {
    using Reg = __m256i;
    // The same 128-bit constant in both halves.
    template <class T>
    static Reg Constant(const T* p)
    {
        return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static Reg Zero() { return _mm256_setzero_si256(); }
    static Reg Add(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
    static Reg AddSaturated(Reg a, Reg b) { return _mm256_adds_epi16(a, b); }
    static Reg Sub(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static Reg MulHi(Reg a, Reg b) { return _mm256_mulhi_epi16(a, b); }
    static Reg MulLo(Reg a, Reg b) { return _mm256_mullo_epi16(a, b); }
    template <int N>
    static Reg Shl(Reg a) { return _mm256_slli_epi16(a, N); }
    template <int N>
    static Reg Sar(Reg a) { return _mm256_srai_epi16(a, N); }
    template <int Imm>
    static Reg ShuffleLo16(Reg a) { return _mm256_shufflelo_epi16(a, Imm); }
    template <int Imm>
    static Reg ShuffleHi16(Reg a) { return _mm256_shufflehi_epi16(a, Imm); }
    template <int Imm>
    static Reg Shuffle32(Reg a) { return _mm256_shuffle_epi32(a, Imm); }
    static Reg UnpackLo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
    static Reg Madd(Reg a, Reg b) { return _mm256_madd_epi16(a, b); }
    static Reg Add32(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm256_sub_epi32(a, b); }
    template <int N>
    static Reg Sar32(Reg a) { return _mm256_srai_epi32(a, N); }
    static Reg Sar32(Reg a, __m128i count) { return _mm256_sra_epi32(a, count); }
    static Reg Pack32(Reg a, Reg b) { return _mm256_packs_epi32(a, b); }
    static Reg PackBytes(Reg a, Reg b) { return _mm256_packus_epi16(a, b); }

    // 8 pixels of each of two blocks as 16-bit lanes, the first block's in the low half.
    static Reg PixelRowPair(const uint8_t* first, const uint8_t* second)
    {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second));
        return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(low, high));
    }
    // Row `row` of two consecutive 8x8 blocks of 16-bit values (the second 64 values after the first).
    static Reg BlockRow(const int16_t* blocks, int row)
    {
        return _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 64 + 8 * row)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(blocks + 8 * row)));
    }
    // Rows row and row + 1 of two side-by-side 8-pixel blocks: 16 bytes per line.
    static void StoreRowPair(Reg bytes, uint8_t* dst, uint32_t stride, int row)
    {
        const __m256i lines = _mm256_permute4x64_epi64(bytes, 0xD8); // first row of both, then second row
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + row * stride), _mm256_castsi256_si128(lines));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (row + 1) * stride), _mm256_extracti128_si256(lines, 1));
    }
};

} // namespace
} // namespace com_velnor_kdt_SDK
