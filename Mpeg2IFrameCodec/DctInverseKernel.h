// The inverse transform's arithmetic written once for any register width: V is Lanes128 (one block) or
// Lanes256 (two consecutive coefficient blocks whose pixels lie side by side), so the SSE2 and the AVX2
// kernels give the same bits. Included by the kernel files only, with internal linkage (see SimdLanes128.h).
#pragma once

#include "DctInverse.h"

#include <emmintrin.h>

namespace com_velnor_kdt_SDK {
namespace {

// One row: 8 (dequantised) coefficients to 8 outputs of the 1-D transform, (sum + R) >> S.
template <class V, bool Left4>
inline typename V::Reg InverseRowPass(typename V::Reg x, const int16_t (*t)[8], typename V::Reg round, __m128i shift)
{
    using R = typename V::Reg;
    x = V::template ShuffleHi16<0xD8>(V::template ShuffleLo16<0xD8>(x)); // x0 x2 x1 x3 | x4 x6 x5 x7
    R even = V::Add32(V::Madd(V::template Shuffle32<0x00>(x), V::Constant(t[0])), round);
    R odd = V::Madd(V::template Shuffle32<0x55>(x), V::Constant(t[2]));
    if (!Left4) {
        even = V::Add32(even, V::Madd(V::template Shuffle32<0xAA>(x), V::Constant(t[1])));
        odd = V::Add32(odd, V::Madd(V::template Shuffle32<0xFF>(x), V::Constant(t[3])));
    }
    const R sum = V::Sar32(V::Add32(even, odd), shift);
    const R diff = V::Sar32(V::Sub32(even, odd), shift);
    return V::Pack32(sum, V::template Shuffle32<0x1B>(diff));
}

// The blocks at k->psCoef (non-zero coefficients in rows 0..Rows-1, and columns 0..3 when Left4) to pixels at
// k->pucDst, k->ulStride apart; the coefficients are left as they are.
template <class V, int Rows, bool Left4>
inline void InverseBlocks(const SIDctIntel* k)
{
    using R = typename V::Reg;
    const CIDctConstant_SSE* h = k->pHandle;
    const R round = V::Constant(h->rowRounding);
    const __m128i shift = _mm_load_si128(reinterpret_cast<const __m128i*>(h->rowShift));
    R r[8];
    for (int v = 0; v < 8; ++v) {
        if (v >= Rows) {
            r[v] = V::Zero();
            continue;
        }
        R x = V::BlockRow(k->psCoef, v);
        if (v == 0)
            x = V::MulLo(V::AddSaturated(x, V::Constant(h->dcOffset)), V::Constant(k->ausQuantScaleRow0));
        else
            x = V::MulLo(x, V::Constant(k->ausQuantScale));
        r[v] = InverseRowPass<V, Left4>(x, h->table[v], round, shift);
    }
    r[0] = V::Add(r[0], V::Constant(h->columnRounding));

    const R tan1 = V::Constant(h->tan1), tan2 = V::Constant(h->tan2), tan3 = V::Constant(h->tan3MinusOne);
    const R cos4 = V::Constant(h->cosQuarterMinusOne);
    const R tp17 = V::Add(r[1], V::MulHi(r[7], tan1));
    const R tm17 = V::Sub(V::MulHi(r[1], tan1), r[7]);
    const R tp35 = V::Add(r[3], V::Add(V::MulHi(r[5], tan3), r[5]));
    const R tm35 = V::Sub(V::Add(V::MulHi(r[3], tan3), r[3]), r[5]);
    const R b0 = V::Add(tp17, tp35);
    const R b3 = V::Sub(tm17, tm35);
    const R s = V::Sub(tp17, tp35);
    const R t = V::Add(tm17, tm35);
    const R sPlusT = V::Add(s, t);
    const R sMinusT = V::Sub(s, t);
    const R b1 = V::Add(V::MulHi(sPlusT, cos4), sPlusT);
    const R b2 = V::Add(V::MulHi(sMinusT, cos4), sMinusT);
    const R tp04 = V::Add(r[0], r[4]);
    const R tm04 = V::Sub(r[0], r[4]);
    const R tp26 = V::Add(r[2], V::MulHi(r[6], tan2));
    const R tm26 = V::Sub(V::MulHi(r[2], tan2), r[6]);
    const R a0 = V::Add(tp04, tp26);
    const R a3 = V::Sub(tp04, tp26);
    const R a1 = V::Add(tm04, tm26);
    const R a2 = V::Sub(tm04, tm26);

    auto store = [&](int row, R upper, R lower) {
        V::StoreRowPair(V::PackBytes(V::template Sar<5>(upper), V::template Sar<5>(lower)), k->pucDst, k->ulStride,
                        row);
    };
    store(0, V::Add(a0, b0), V::Add(a1, b1));
    store(2, V::Add(a2, b2), V::Add(a3, b3));
    store(4, V::Sub(a3, b3), V::Sub(a2, b2));
    store(6, V::Sub(a1, b1), V::Sub(a0, b0));
}

// The coefficients of `blocks` blocks cleared for the next macroblock, and the kernel record moved past them.
inline void ClearAndAdvance(SIDctIntel* k, int blocks)
{
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64 * blocks; i += 8)
        _mm_store_si128(reinterpret_cast<__m128i*>(k->psCoef + i), zero);
    k->psCoef += 64 * blocks;
}

} // namespace
} // namespace com_velnor_kdt_SDK
