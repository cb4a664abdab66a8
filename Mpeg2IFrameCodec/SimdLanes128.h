// 16- and 32-bit lane operations on one 128-bit register (SSE2), for the transform arithmetic that is written
// once for every register width (DctForwardKernel.h, DctInverseKernel.h). Internal linkage: see those files.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace com_velnor_kdt_SDK {
namespace {

struct Lanes128 {
    using Reg = __m128i;
    // An 8-lane constant (16-byte aligned), or 4 lanes of 32 bits.
    static Reg Constant(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg Constant(const uint16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg Constant(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static Reg Zero() { return _mm_setzero_si128(); }
    static Reg Add(Reg a, Reg b) { return _mm_add_epi16(a, b); }
    static Reg AddSaturated(Reg a, Reg b) { return _mm_adds_epi16(a, b); }
    static Reg Sub(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
    static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static Reg MulHi(Reg a, Reg b) { return _mm_mulhi_epi16(a, b); }
    static Reg MulLo(Reg a, Reg b) { return _mm_mullo_epi16(a, b); }
    template <int N>
    static Reg Shl(Reg a) { return _mm_slli_epi16(a, N); }
    template <int N>
    static Reg Sar(Reg a) { return _mm_srai_epi16(a, N); }
    template <int Imm>
    static Reg ShuffleLo16(Reg a) { return _mm_shufflelo_epi16(a, Imm); }
    template <int Imm>
    static Reg ShuffleHi16(Reg a) { return _mm_shufflehi_epi16(a, Imm); }
    template <int Imm>
    static Reg Shuffle32(Reg a) { return _mm_shuffle_epi32(a, Imm); }
    static Reg UnpackLo32(Reg a, Reg b) { return _mm_unpacklo_epi32(a, b); }
    static Reg Madd(Reg a, Reg b) { return _mm_madd_epi16(a, b); }
    static Reg Add32(Reg a, Reg b) { return _mm_add_epi32(a, b); }
    static Reg Sub32(Reg a, Reg b) { return _mm_sub_epi32(a, b); }
    template <int N>
    static Reg Sar32(Reg a) { return _mm_srai_epi32(a, N); }
    static Reg Sar32(Reg a, __m128i count) { return _mm_sra_epi32(a, count); }
    static Reg Pack32(Reg a, Reg b) { return _mm_packs_epi32(a, b); }
    static Reg PackBytes(Reg a, Reg b) { return _mm_packus_epi16(a, b); }

    // Row `row` of an 8x8 block of 16-bit values.
    static Reg BlockRow(const int16_t* block, int row)
    {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * row));
    }
    // Two 8-pixel rows packed as bytes (row, then row + 1) to dst at those rows.
    static void StoreRowPair(Reg bytes, uint8_t* dst, uint32_t stride, int row)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + row * stride), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (row + 1) * stride), _mm_srli_si128(bytes, 8));
    }
};

} // namespace
} // namespace com_velnor_kdt_SDK
