// The forward transform's arithmetic written once for any register width: V is Lanes128 (one block's row) or
// Lanes256 (the same row of two blocks side by side), so the SSE2 and the AVX2 kernels give the same bits.
// Included by the kernel files only; everything here has internal linkage so that no instance compiled for
// one instruction set stands in for another.
#pragma once

#include "DctForward.h"

namespace com_velnor_kdt_SDK {
namespace {

// One intermediate row y of the column pass through the row pass with the folded weights of that row.
template <class V>
inline typename V::Reg ForwardRowPass(typename V::Reg y, const int16_t* weights, typename V::Reg levelShift)
{
    using R = typename V::Reg;
    R reversed = V::template Shuffle32<0x4E>(V::template ShuffleHi16<0x1B>(V::template ShuffleLo16<0x1B>(y)));
    R a = V::Sub(V::Add(y, reversed), levelShift);
    R d = V::Sub(y, reversed);
    R ad = V::UnpackLo32(a, d); // a0 a1 d0 d1 a2 a3 d2 d3
    R x01 = V::template Shuffle32<0x44>(ad);
    R x23 = V::template Shuffle32<0xEE>(ad);
    R low = V::Add32(V::Madd(x01, V::Constant(weights)), V::Madd(x23, V::Constant(weights + 8)));
    R high = V::Add32(V::Madd(x01, V::Constant(weights + 16)), V::Madd(x23, V::Constant(weights + 24)));
    return V::Pack32(V::template Sar32<16>(low), V::template Sar32<16>(high));
}

// Rows x[0..7] of pixels as 16-bit lanes to the eight coefficient rows, natural order.
template <class V>
inline void ForwardTransform(const typename V::Reg x[8], const CIntraDctMpeg2Const_sse& c, typename V::Reg out[8])
{
    using R = typename V::Reg;
    const R tan1 = V::Constant(c.asTan1), tan2 = V::Constant(c.asTan2), tan3m1 = V::Constant(c.asTan3Minus1);
    const R one = V::Constant(c.asOne), cos4 = V::Constant(c.asCos4);
    R s07 = V::template Shl<3>(V::Add(x[0], x[7]));
    R d07 = V::template Shl<3>(V::Sub(x[0], x[7]));
    R s16 = V::template Shl<3>(V::Add(x[1], x[6]));
    R d16 = V::template Shl<4>(V::Sub(x[1], x[6]));
    R s25 = V::template Shl<3>(V::Add(x[2], x[5]));
    R d25 = V::template Shl<4>(V::Sub(x[2], x[5]));
    R s34 = V::template Shl<3>(V::Add(x[3], x[4]));
    R d34 = V::template Shl<3>(V::Sub(x[3], x[4]));

    R p03 = V::Add(s07, s34), m03 = V::Sub(s07, s34);
    R p12 = V::Add(s16, s25), m12 = V::Sub(s16, s25);
    R y[8];
    y[0] = V::Add(p03, p12);
    y[4] = V::Sub(p03, p12);
    y[2] = V::Or(V::Add(V::MulHi(m12, tan2), m03), one);
    y[6] = V::Or(V::Sub(V::MulHi(m03, tan2), m12), one);

    R tm65 = V::MulHi(V::Sub(d16, d25), cos4);
    R tp65 = V::Or(V::MulHi(V::Add(d16, d25), cos4), one);
    R tp465 = V::Add(d34, tm65), tm465 = V::Sub(d34, tm65);
    R tp765 = V::Add(d07, tp65), tm765 = V::Sub(d07, tp65);
    y[1] = V::Or(V::Add(V::MulHi(tp465, tan1), tp765), one);
    y[7] = V::Sub(V::MulHi(tp765, tan1), tp465);
    y[3] = V::Sub(tm765, V::Add(V::MulHi(tm465, tan3m1), tm465));
    y[5] = V::Add(V::Add(V::MulHi(tm765, tan3m1), tm765), tm465);

    const R levelShift = V::Constant(c.asLevelShift);
    const R noShift = V::Zero();
    for (int v = 0; v < 8; ++v)
        out[v] = ForwardRowPass<V>(y[v], c.asFolded[v], v == 0 ? levelShift : noShift);
}

// Two 8x8 pixel blocks (src[b], rows stride apart) to their coefficient rows, row r of both in out[r]: V holds
// two blocks' rows (Lanes256).
template <class V>
inline void ForwardTransformPair(const uint8_t* const src[2], uint32_t stride, const CIntraDctMpeg2Const_sse& c,
                                 typename V::Reg out[8])
{
    typename V::Reg x[8];
    for (uint32_t r = 0; r < 8; ++r)
        x[r] = V::PixelRowPair(src[0] + r * stride, src[1] + r * stride);
    ForwardTransform<V>(x, c, out);
}

} // namespace
} // namespace com_velnor_kdt_SDK
