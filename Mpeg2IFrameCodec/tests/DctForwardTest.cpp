// Forward DCT, frame/field decision, scan reorder and magnitude split, against scalar models of their arithmetic.
#include "DctForward.h"
#include "DctForwardWide.h"
#include "Inline_asm.h"
#include "KernelLevels.h"
#include "Mpeg2StandardTables.h"
#include "QuantMatrices.h"

#include <gtest/gtest.h>

#include <cstring>

#include <climits>
#include <cmath>
#include <array>
#include <random>
#include <string>
#include <vector>

using namespace com_velnor_kdt_SDK;

namespace {

// 16-bit two's complement helpers of the transform's arithmetic.
int16_t W(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// Upper half of the signed product, as the SSE2 instruction pmulhw gives it. The shift rounds
// towards minus infinity, so M(100, 23170) is 35 but M(-100, 23170) is -36.
int16_t M(int16_t a, int16_t k) { return static_cast<int16_t>((int32_t(a) * k) >> 16); }

// Scalar model of the folded table: T_v[u][k] = sat16(round-half-even(weight / Q)).
int16_t Folded(int v, int u, int k, const uint8_t* matrix)
{
    // Rows that share a scale factor: 0 with 4, 1 with 7, 2 with 6, 3 with 5.
    static const int group[8] = {0, 1, 2, 3, 0, 3, 2, 1};
    const double pi = 3.14159265358979323846;
    int g = group[v];
    // The column pass leaves each group of rows with a scale of its own. Folding the correction
    // into the row table saves a multiplication: about 1.387 for group 1, 1.307 for group 2 and
    // 1.176 for group 3.
    double factor = g == 0 ? 1.0 : std::sqrt(2.0) * std::cos(g * pi / 16);
    double c = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    float weight = static_cast<float>(262144.0 * factor * std::sqrt(2.0) * c * std::cos((2 * k + 1) * u * pi / 16));
    // nearbyint follows the current rounding mode, by default half to even. The division is done
    // in float on purpose: with double, a quotient close to a half could round the other way and
    // no longer match.
    float q = std::nearbyint(weight / static_cast<float>(matrix[8 * v + u]));
    // The limit is really reached: at v = 0, u = 0 the weight is 262,144, and a divisor of 8 gives
    // 32,768, which is stored as 32,767.
    return static_cast<int16_t>(std::clamp(q, -32768.0f, 32767.0f));
}

// Scalar model of one block: column pass, level shift and row pass exactly as the transform defines them.
void ReferenceFDct(const uint8_t* src, int stride, const uint8_t* matrix, int16_t out[64])
{
    int16_t y[8][8];
    for (int col = 0; col < 8; ++col) {
        int16_t x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = src[r * stride + col];
        // Differences of the inner pairs are scaled by 16 and the others by 8. The spare factor of
        // 2 is used up below, where M with 23170 multiplies by 0.35355, half of cos(pi/4), so both
        // kinds meet at the same scale.
        int16_t s07 = W((x[0] + x[7]) * 8), d07 = W((x[0] - x[7]) * 8), s16 = W((x[1] + x[6]) * 8), d16 = W((x[1] - x[6]) * 16);
        int16_t s25 = W((x[2] + x[5]) * 8), d25 = W((x[2] - x[5]) * 16), s34 = W((x[3] + x[4]) * 8), d34 = W((x[3] - x[4]) * 8);
        int16_t p03 = W(s07 + s34), m03 = W(s07 - s34), p12 = W(s16 + s25), m12 = W(s16 - s25);
        y[0][col] = W(p03 + p12);
        y[4][col] = W(p03 - p12);
        // 27146 / 65536 is tan(pi/8). M always rounds down, and setting the lowest bit offsets
        // part of that; it has to happen at exactly these places, or the results differ from the
        // kernels in the last bit.
        y[2][col] = W(W(M(m12, 27146) + m03) | 1);
        y[6][col] = W(W(M(m03, 27146) - m12) | 1);
        int16_t tm65 = M(W(d16 - d25), 23170), tp65 = W(M(W(d16 + d25), 23170) | 1);
        int16_t tp465 = W(d34 + tm65), tm465 = W(d34 - tm65), tp765 = W(d07 + tp65), tm765 = W(d07 - tp65);
        // 13036 / 65536 is tan(pi/16), used for rows 1 and 7.
        y[1][col] = W(W(M(tp465, 13036) + tp765) | 1);
        y[7][col] = W(M(tp765, 13036) - tp465);
        // tan(3 pi/16), about 0.668, would need the factor 43790, which does not fit a signed
        // 16-bit value. The code multiplies by 43790 - 65536 = -21746 and adds the operand back.
        y[3][col] = W(tm765 - W(M(tm465, -21746) + tm465));
        y[5][col] = W(W(M(tm765, -21746) + tm765) + tm465);
    }
    for (int v = 0; v < 8; ++v) {
        int16_t a[4], d[4];
        for (int k = 0; k < 4; ++k) {
            // The level shift of 128 is applied once, to the DC row, after the columns: 128 x 8
            // rows x scale 8 x 2 mirrored columns = 16384. White pixels give 16320 + 16320 - 16384
            // = 16256, which fits 16 bits.
            a[k] = W(y[v][k] + y[v][7 - k] - (v == 0 ? 16384 : 0));
            d[k] = W(y[v][k] - y[v][7 - k]);
        }
        for (int u = 0; u < 8; ++u) {
            // Unsigned, so the sum wraps modulo 2^32 as packed 32-bit addition does, without the
            // undefined behaviour of signed overflow.
            uint32_t sum = 0;
            // Even u use the mirrored sums and odd u the differences, so four products replace
            // eight.
            for (int k = 0; k < 4; ++k)
                sum += static_cast<uint32_t>(int32_t((u % 2 == 0) ? a[k] : d[k]) * Folded(v, u, k, matrix));
            int32_t shifted = static_cast<int32_t>(sum) >> 16;
            out[8 * v + u] = static_cast<int16_t>(std::clamp(shifted, -32768, 32767));
        }
    }
}

// Scalar model of the frame/field decision.
uint32_t ReferenceMode(const uint8_t* luma)
{
    // Index 0 gathers the even lines and index 1 the odd ones, 128 pixels each; product pairs
    // every even line with the odd line right below it.
    int64_t sum[2] = {0, 0}, squares[2] = {0, 0}, product = 0;
    for (int line = 0; line < 16; ++line) {
        for (int x = 0; x < 16; ++x) {
            int p = luma[16 * line + x];
            sum[line & 1] += p;
            squares[line & 1] += p * p;
            if ((line & 1) == 0)
                product += p * luma[16 * (line + 1) + x];
        }
    }
    // Centres each field's sum on 128, as 128 pixels x 128 = 16384. This keeps the square below
    // within 32 bits: at most 16384 squared, 268,435,456.
    int32_t ce = int32_t(sum[0]) - 16384, co = int32_t(sum[1]) - 16384;
    int32_t ve = int32_t(squares[0] - 256 * sum[0] + 2097152) - ((ce * ce) >> 7);
    // The sum of (p - 128) squared expands to squares - 256 x sum + 128 x 16384, the last term
    // being 2,097,152. Subtracting the squared sum over 128 pixels leaves 128 times the variance.
    int32_t vo = int32_t(squares[1] - 256 * sum[1] + 2097152) - ((co * co) >> 7);
    int32_t c = int32_t(product + 2097152 - 128 * (sum[0] + sum[1])) - ((ce * co) >> 7);
    // Correlation of the two fields, scaled by 256. The order of the float operations is part of
    // the model, since regrouping them could change the rounding.
    float r = static_cast<float>(c) * (1.0f / std::sqrt(static_cast<float>(vo) * static_cast<float>(ve))) * 256.0f;
    // A field without variance gives 0 times infinity, which is not a number. INT_MIN stands for
    // that, the value SSE2 conversion delivers, and it falls on the field side of the test below.
    int32_t rounded = std::isfinite(r) ? static_cast<int32_t>(std::nearbyint(r)) : INT_MIN;
    // 1 selects the field DCT and 0 the frame DCT. The frame DCT needs a correlation above 128 /
    // 256 = 0.5 and, besides, unequal variances; equal ones choose field whatever the correlation.
    return (ve == vo || rounded <= 128) ? 1 : 0;
}

// Each test gets a transform object, a handle and a workspace of its own, so scan, matrix and
// kernel level set in one test do not reach the next.
class DctForward : public testing::Test {
protected:
    DctForward()
    {
        dct.GetTechnoHandle(&handle, kKvcTechnoLocalityShared);
        dct.AllocateWSpace(&ws);
        // The workspace finds its matrix data through this pointer, so it is linked before any
        // transform runs.
        ws->pHandle = handle;
    }
    ~DctForward() override
    {
        // Released in the reverse order of creation, as the workspace still points at the handle.
        dct.ReleaseWSpace(ws);
        dct.ReleaseTechnoHandle(handle);
    }
    // Transforms one block without scan or sign split, giving coefficients in natural order. The
    // tests pass 16-byte aligned arrays for the output; the scalar model has no such need.
    void Transform(const uint8_t* src, int stride, int16_t out[64])
    {
        ws->pucSrc = src;
        ws->ulStride = static_cast<uint32_t>(stride);
        ws->psCoef = out;
        dct.FDct(ws);
    }

    CDctForward dct;
    CIntraDctMpeg2Handle* handle = nullptr;
    SFDctMpeg2WSpace* ws = nullptr;
};

} // namespace

TEST_F(DctForward, TransformMatchesTheScalarModelForEveryMatrix)
{
    std::mt19937 random(17);
    alignas(16) uint8_t pixels[16 * 16];
    alignas(16) int16_t simd[64], scalar[64];
    // Runs one step past the table on purpose: the last round takes the object's default matrix.
    for (uint32_t m = 0; m <= kQuantMatrixCount; ++m) {
        const uint8_t* matrix = m < kQuantMatrixCount ? ucDefQuantTable[m] : dct.aucDefaultMatrix;
        dct.SetQuantization(handle, matrix);
        for (int trial = 0; trial < 200; ++trial) {
            int kind = trial % 4; // noise, extremes, flat, stripes
            for (int i = 0; i < 256; ++i)
                pixels[i] = kind == 0 ? uint8_t(random()) : kind == 1 ? ((random() & 1) ? 255 : 0)
                          : kind == 2 ? uint8_t(trial) : ((i / 16) % 2 ? 235 : 16);
            // A stride of 32 reads every second line, as the field DCT does; the last pixel used
            // is 7 x 32 + 7 = 231, still inside the 256.
            int stride = trial % 2 ? 32 : 16;
            Transform(pixels, stride, simd);
            ReferenceFDct(pixels, stride, matrix, scalar);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(simd[i], scalar[i]) << "matrix " << m << " trial " << trial << " coefficient " << i;
        }
    }
}

TEST_F(DctForward, FlatBlockGivesTheDcAndTinyAcValues)
{
    struct Case {
        uint8_t value;
        int16_t dc;
    };
    // White, traced with a DC divisor of 16: the level shift leaves 16256, the table entry is
    // 262,144 / 16 = 16384, and 4 x 16256 x 16384 >> 16 = 16256.
    for (Case c : {Case{0, -16384}, Case{255, 16256}, Case{128, 0}}) {
        alignas(16) uint8_t pixels[256];
        std::memset(pixels, c.value, sizeof(pixels));
        alignas(16) int16_t out[64];
        dct.SetQuantization(handle, nullptr);
        Transform(pixels, 16, out);
        EXPECT_EQ(out[0], c.dc);
        // The AC values are not exactly 0 even for a flat block, because the column pass sets the
        // lowest bit in several rows.
        for (int i = 1; i < 64; ++i)
            EXPECT_LE(std::abs(out[i]), 2) << int(c.value) << " at " << i;
    }
}

TEST_F(DctForward, CoefficientsApproximate256TimesTheDctOverTheWeight)
{
    std::mt19937 random(3);
    alignas(16) uint8_t pixels[256];
    for (uint8_t& p : pixels)
        p = uint8_t(random());
    const uint8_t* matrix = ucDefQuantTable[2];
    dct.SetQuantization(handle, matrix);
    alignas(16) int16_t out[64];
    Transform(pixels, 16, out);
    const double pi = 3.14159265358979323846;
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += (pixels[16 * y + x] - 128.0) * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
            // Textbook 8 x 8 DCT with its factor 1/4 and 1/sqrt(2) for the zero frequencies,
            // computed in double and independent of the folded table.
            double f = 0.25 * (u ? 1 : 1 / std::sqrt(2.0)) * (v ? 1 : 1 / std::sqrt(2.0)) * sum;
            // Coefficients are in 1/256 of a quantised step, so a tolerance of 4 is 1/64 of a
            // step.
            EXPECT_NEAR(out[8 * v + u], 256 * f / matrix[8 * v + u], 4.0) << v << "," << u;
        }
    }
}

TEST_F(DctForward, FrameFieldDecisionMatchesTheScalarModel)
{
    std::mt19937 random(5);
    alignas(16) uint8_t luma[256];
    auto decide = [&] {
        ws->pucSrc = luma;
        ws->ulStride = 16;
        dct.FDctMode(ws);
        return ws->ulDctType;
    };
    for (int trial = 0; trial < 500; ++trial) {
        int base = int(random() % 200);
        // Noise of 1 to 60 levels plus an offset of 0 to 30 on the odd lines moves the samples
        // across both outcomes; the sum can pass 255, hence the clamp.
        for (int i = 0; i < 256; ++i)
            luma[i] = uint8_t(std::clamp(base + int(random() % (1 + trial % 60)) + ((i / 16) % 2) * (trial % 7) * 5, 0, 255));
        ASSERT_EQ(decide(), ReferenceMode(luma)) << trial;
    }
    std::memset(luma, 77, sizeof(luma));
    EXPECT_EQ(decide(), 1u) << "flat: equal variances";
    for (int i = 0; i < 256; ++i)
        luma[i] = uint8_t((i / 16) % 2 ? 200 : 40);
    EXPECT_EQ(decide(), 1u) << "one-line stripes";
    // A linear ramp has equal field variances (field DCT); a smooth curved one correlates its fields.
    for (int i = 0; i < 256; ++i)
        luma[i] = uint8_t(20 + (i / 16) * (i / 16) / 2 + (i % 16));
    EXPECT_EQ(decide(), 0u) << "smooth vertical ramp";
    for (int i = 0; i < 256; ++i)
        luma[i] = uint8_t(30 + 5 * (i % 16) + 20 * ((i / 32) % 3));
    EXPECT_EQ(decide(), 1u) << "identical fields";
}

TEST_F(DctForward, MacroblockUsesTheScanOfItsOwnObjectAndSplitsSigns)
{
    // A second transform object with the other scan must not change this one's order.
    CDctForward other;
    other.SetZigZagScan(0);
    for (unsigned long alternate : {1ul, 0ul}) {
        dct.SetZigZagScan(alternate);
        // The other object is set last, so a scan order shared between objects would show up as a
        // wrong order in this one.
        other.SetZigZagScan(1 - alternate);
        std::mt19937 random(9);
        alignas(16) uint8_t luma[256], chroma[256];
        for (int i = 0; i < 256; ++i) {
            luma[i] = uint8_t(random());
            chroma[i] = uint8_t(random());
        }
        alignas(16) int16_t coef[8 * 64];
        alignas(16) uint8_t sign[8 * 64];
        ws->pucLuma = luma;
        ws->pucChroma = chroma;
        ws->ulBlockCount = 8;
        ws->ulDctType = 0;
        // Coefficients and scanned output share one buffer, so the reordering takes place on top
        // of its own input.
        ws->psCoef = ws->psScan = coef;
        ws->pucSign = sign;
        dct.FDctMacroBlock(ws);
        const uint8_t* scan = alternate ? g_mpeg2AlternateScan : g_mpeg2ZigZagScan;
        // Above any value that can occur: the largest magnitude, 32768, gives (32768 + 8) >> 4 =
        // 2048.
        uint32_t minLuma = 4096;
        for (int b = 0; b < 8; ++b) {
            const uint8_t* plane = b < 4 ? luma : chroma;
            int16_t natural[64];
            // Bit 1 of the block number moves down 8 lines (2 x 64 = 128 bytes) and bit 0 moves 8
            // bytes to the right; block 3 starts at 136.
            ReferenceFDct(plane + (b & 2) * 64 + (b & 1) * 8, 16, dct.aucDefaultMatrix, natural);
            int largest = 0;
            for (int i = 0; i < 64; ++i) {
                int16_t x = natural[scan[i]];
                // Position 0 holds the DC, which keeps its sign and is marked 0 in the sign array;
                // the others become magnitudes.
                int16_t expected = i == 0 ? x : int16_t(std::abs(int(x)));
                ASSERT_EQ(coef[64 * b + i], expected) << "block " << b << " position " << i;
                ASSERT_EQ(sign[64 * b + i], (i > 0 && x < 0) ? 1 : 0);
                if (i > 0)
                    largest = std::max(largest, std::abs(int(x)));
            }
            // The maximum leaves out the DC and is rounded from 1/256 to 1/16 of a step: 100
            // becomes 108 >> 4 = 6.
            EXPECT_EQ(ws->asBlockMax[b], (largest + 8) >> 4);
            if (b < 4)
                minLuma = std::min<uint32_t>(minLuma, (largest + 8) >> 4);
        }
        EXPECT_EQ(ws->ulMinLumaMax, minLuma);
        // The workspace pointer is back at the first block after the call, although the blocks
        // were written one after another.
        EXPECT_EQ(ws->psCoef, coef);
        EXPECT_EQ(ws->ulStride, 16u);
    }
}

TEST_F(DctForward, FieldDctTakesAlternateLinesForLumaAndChroma)
{
    alignas(16) uint8_t luma[256], chroma[256];
    for (int i = 0; i < 256; ++i) {
        luma[i] = uint8_t(i * 7);
        chroma[i] = uint8_t(i * 13);
    }
    alignas(16) int16_t coef[8 * 64];
    alignas(16) uint8_t sign[8 * 64];
    ws->pucLuma = luma;
    ws->pucChroma = chroma;
    ws->ulBlockCount = 8;
    ws->ulDctType = 1;
    ws->psCoef = ws->psScan = coef;
    ws->pucSign = sign;
    // The zigzag scan is needed for the check below: its position 1 is natural coefficient 1,
    // while the alternate scan has coefficient 8 there.
    dct.SetZigZagScan(0);
    dct.FDctMacroBlock(ws);
    // Block 2 is the left half of the second field, block 6 the Cb samples of the second field.
    for (int b : {2, 6}) {
        int16_t natural[64];
        const uint8_t* plane = b < 4 ? luma : chroma;
        ReferenceFDct(plane + ((b & 2) / 2) * 16 + (b & 1) * 8, 32, dct.aucDefaultMatrix, natural);
        EXPECT_EQ(coef[64 * b], natural[0]) << b;
        EXPECT_EQ(coef[64 * b + 1], std::abs(natural[1])) << b;
    }
}

// Macroblocks of every kind through the wide kernels of each level and through the SSE2 path: the same
// coefficients, signs and maxima, bit for bit, for both scans, frame and field DCT, with and without alpha, under
// matrices that range from the default to all ones (which drives the coefficients to the 16-bit limits).
TEST_F(DctForward, WideKernelsGiveTheBitsOfTheSse2Path)
{
    if (WideLevels().empty())
        GTEST_SKIP() << "this processor has no AVX2";
    uint8_t ones[64];
    std::memset(ones, 1, sizeof(ones));
    const uint8_t* matrices[] = {nullptr, ucDefQuantTable[0], ucDefQuantTable[kQuantMatrixCount - 1], ones};
    enum Kind { Noise, Checker, Black, White, Stripes, RandomExtremes };
    std::mt19937 random(23);
    alignas(16) uint8_t planes[3][256];
    struct Output {
        alignas(16) int16_t coef[12 * 64];
        alignas(16) uint8_t sign[12 * 64];
        int16_t blockMax[12];
        uint32_t minLuma;
    };
    auto run = [&](SimdLevel level, uint32_t blocks, uint32_t dctType) {
        // Zeroed, so with 8 blocks the unused coefficient and sign space of the last 4 compares
        // equal.
        Output out{};
        dct.UseKernelLevel(level);
        // Without this check a level that was not taken up would compare a path with itself and
        // pass.
        EXPECT_EQ(dct.KernelLevelInUse(), level);
        ws->pucLuma = planes[0];
        ws->pucChroma = planes[1];
        ws->pucAlpha = planes[2];
        ws->ulBlockCount = blocks;
        ws->ulDctType = dctType;
        ws->psCoef = ws->psScan = out.coef;
        ws->pucSign = out.sign;
        dct.FDctMacroBlock(ws);
        std::memcpy(out.blockMax, ws->asBlockMax, sizeof(out.blockMax));
        out.minLuma = ws->ulMinLumaMax;
        return out;
    };
    for (const uint8_t* matrix : matrices) {
        dct.SetQuantization(handle, matrix);
        for (unsigned long alternate : {0ul, 1ul}) {
            dct.SetZigZagScan(alternate);
            for (Kind kind : {Noise, Checker, Black, White, Stripes, RandomExtremes}) {
                for (auto& plane : planes) {
                    for (int i = 0; i < 256; ++i) {
                        plane[i] = kind == Noise ? uint8_t(random()) : kind == Checker ? ((i + i / 16) % 2 ? 255 : 0)
                                 : kind == Black ? 0 : kind == White ? 255 : kind == Stripes ? ((i / 16) % 2 ? 235 : 16)
                                 : ((random() & 1) ? 255 : 0);
                    }
                }
                for (uint32_t blocks : {8u, 12u}) {
                    for (uint32_t dctType : {0u, 1u}) {
                        // The SSE2 result is computed once for each combination and serves as the
                        // reference for all wide levels.
                        const Output narrow = run(SimdLevel::Sse2, blocks, dctType);
                        for (SimdLevel level : WideLevels()) {
                            const Output wide = run(level, blocks, dctType);
                            ASSERT_EQ(std::memcmp(&wide, &narrow, sizeof(Output)), 0)
                                << LevelName(level) << " matrix " << (matrix ? int(matrix[1]) : 0) << " scan "
                                << alternate << " kind " << kind << " blocks " << blocks << " dct type " << dctType;
                        }
                    }
                }
            }
        }
    }
}

// The one-step scan and sign split against the shuffle and split of the SSE2 path, on coefficient blocks that
// the transform hardly reaches: the 16-bit extremes, all negative, -1 everywhere, zeros.
TEST_F(DctForward, WideScanAndSignSplitMatchesTheSse2PathAtTheExtremes)
{
    if (WideLevels().empty())
        GTEST_SKIP() << "this processor has no AVX2";
    using ScanAbsSign = int32_t (*)(const int16_t*, const uint8_t*, bool, int16_t*, uint8_t*);
    const ScanAbsSign forms[] = {nullptr, ScanAbsSignAvx2, ScanAbsSignAvx512}; // by SimdLevel
    std::mt19937 random(29);
    std::vector<std::array<int16_t, 64>> blocks(6);
    for (int i = 0; i < 64; ++i) {
        blocks[0][i] = int16_t(random());
        blocks[1][i] = (i % 3) == 0 ? INT16_MIN : (i % 3) == 1 ? INT16_MAX : 0;
        // INT16_MIN has no positive counterpart in 16 bits, so it is the value on which two ways
        // of taking the magnitude are likeliest to differ.
        blocks[2][i] = int16_t(-1 - int(random() % 32768));
        blocks[3][i] = -1;
        blocks[4][i] = 0;
        blocks[5][i] = INT16_MIN;
    }
    CIntraDctMpeg2Handle allLanes = *handle; // the second block's mask: the DC lane is split as well
    allLanes.blocks[0] = handle->blocks[1];
    const CIntraDctMpeg2Handle* handles[] = {handle, &allLanes};
    for (unsigned long alternate : {0ul, 1ul}) {
        dct.SetZigZagScan(alternate);
        const uint8_t* order = alternate ? g_mpeg2AlternateScan : g_mpeg2ZigZagScan;
        for (const CIntraDctMpeg2Handle* h : handles) {
            // A zero mask in lane 0 means that the DC keeps its sign. The wide forms take this as
            // a flag, so it is derived from the same handle the SSE2 path reads.
            const bool keepDcSign = h->blocks[0].ausAcMask[0] == 0;
            for (size_t b = 0; b < blocks.size(); ++b) {
                alignas(16) int16_t narrowScan[64], wideScan[64];
                alignas(16) uint8_t narrowSign[64], wideSign[64];
                // The SSE2 path reorders in place and needs a fresh copy for each block; the wide
                // forms read the original and write elsewhere.
                std::memcpy(narrowScan, blocks[b].data(), sizeof(narrowScan));
                ws->psCoef = ws->psScan = narrowScan;
                ws->pucSign = narrowSign;
                // The scan order has to be in place before the split, since the DC mask applies to
                // position 0 of the scanned block.
                alternate ? dct.FDctAltShuffle(ws) : dct.FDctShuffle(ws);
                dct.FDctAbsSign(ws, h);
                for (SimdLevel level : WideLevels()) {
                    // The table entry for SSE2 is null, so this call relies on WideLevels listing
                    // wide levels only.
                    const int32_t largest =
                        forms[int(level)](blocks[b].data(), order, keepDcSign, wideScan, wideSign);
                    const std::string where = LevelName(level) + " block " + std::to_string(b) + " scan " +
                                              std::to_string(alternate) + " dc " + std::to_string(keepDcSign);
                    ASSERT_EQ(std::memcmp(wideScan, narrowScan, sizeof(wideScan)), 0) << where;
                    ASSERT_EQ(std::memcmp(wideSign, narrowSign, sizeof(wideSign)), 0) << where;
                    // The wide forms return the raw maximum while the workspace holds the rounded
                    // one, so the same rounding is applied here.
                    ASSERT_EQ(uint32_t((largest + 8) >> 4), ws->ulLastMax) << where;
                }
            }
        }
    }
}
