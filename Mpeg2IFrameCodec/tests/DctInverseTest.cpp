// Inverse DCT kernels against a scalar reference of their numerics, accuracy, and the macroblock layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "DctInverse.h"
#include "DctInverseWide.h"
#include "Inline_asm.h"
#include "KernelLevels.h"
#include "Mpeg2StandardTables.h"

namespace com_velnor_kdt_SDK {
namespace {

// ------------------------------------------------------------------ scalar reference of the numerics

int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int16_t Saturate16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Keeps the high 16 bits of the signed 32-bit product, so k acts as the fraction k / 65536 and the
// result rounds towards minus infinity. M(100, 13036) is 1303600 >> 16 = 19, while M(-100, 13036)
// is -20; rounding to nearest here would break the bit-exact comparison.
int16_t M(int16_t a, int16_t k) { return static_cast<int16_t>((int32_t{a} * k) >> 16); }

// The matrix folded into a table T[v][u][x] with its pre-scales, R and S, computed from the formulas.
struct Folded {
    // Indexed by coefficient row v, coefficient column u and output column x. Four outputs are
    // enough because the row pass derives columns 4..7 from 0..3 by symmetry.
    int16_t table[8][8][4];
    uint8_t preScale[64];
    // One right shift serves every row, which is possible because the pre-scales bring all
    // products to a common binary point.
    int shift;
    int dcOffset;

    // Takes the matrix in row order, q[8 * v + u], and derives everything in two passes: the first
    // finds the exponent of each coefficient and the smallest of them, the second needs that
    // smallest to fix the pre-scales.
    explicit Folded(const uint8_t* q)
    {
        // Coefficient rows v and 8 - v share one cosine factor, rows 0 and 4 have none. The column
        // pass relies on this: with the cosines already in the table it needs only tangents and
        // one cos(pi/4).
        const int group[8] = {0, 1, 2, 3, 0, 3, 2, 1};
        const double pi = std::acos(-1.0);
        float product[8][8][4];
        int exponent[64];
        // Starts above any exponent that can occur, as `largest` starts below, so the first value
        // compared replaces it.
        int smallest = 99;
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                int largest = -99;
                for (int x = 0; x < 4; ++x) {
                    const double fg = group[v] ? std::sqrt(2.0) * std::cos(group[v] * pi / 16) : 1.0;
                    const double cu = u ? 1.0 : 1.0 / std::sqrt(2.0);
                    const auto w = static_cast<float>(0.5 * fg * std::sqrt(2.0) * cu * std::cos((2 * x + 1) * u * pi / 16));
                    // The DC entry uses 16 whatever q[0] holds, because DC is not dequantized by
                    // the matrix; with F = QF x Q / 16 this is a factor of one.
                    product[v][u][x] = w * static_cast<float>((u | v) ? q[8 * v + u] : 16);
                    // The exponent e is the smallest with |product| < 2^e over the four outputs.
                    // For DC the product is 0.5 x 16 = 8, so ilogb gives 3 and e is 4.
                    largest = std::max(largest, std::ilogb(product[v][u][x]) + 1);
                }
                exponent[8 * v + u] = largest;
                smallest = std::min(smallest, largest);
            }
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                // Scales each coefficient's entries by 2^(15 - e) to use the full 16-bit range;
                // the DC product 8 becomes 8 x 2^11 = 16384. Saturation covers a value just under
                // 2^e that rounds up to 32768.
                for (int x = 0; x < 4; ++x)
                    table[v][u][x] = Saturate16(std::llrint(std::ldexp(double{product[v][u][x]}, 15 - exponent[8 * v + u])));
                // The coefficient makes up for the precision its table entry gained. With exponent
                // 6 and smallest 4, the entry is scaled by 2^9 and the coefficient by 2^2, giving
                // the same 2^11 as an entry of exponent 4.
                preScale[8 * v + u] = static_cast<uint8_t>(exponent[8 * v + u] - smallest);
            }
        // Products sit at 2^(15 - smallest), so shifting by one more leaves half of coefficient x
        // product: DC leaves the row pass as 4 x F00, and the column pass removes the remaining
        // factor of 32.
        shift = 16 - smallest;
        // Stored DC is F00 - 1024 times its pre-scale, so the offset must carry the same
        // pre-scale. With a matrix of all 8s the DC pre-scale is 1 and the offset is 2048.
        dcOffset = 1024 << preScale[0];
    }
};

// The full kernel, step by step.
void ReferenceBlock(const Folded& f, const int16_t* coef, int scale, uint8_t* out, int stride)
{
    int16_t r[8][8];
    for (int v = 0; v < 8; ++v) {
        int16_t x[8];
        for (int u = 0; u < 8; ++u)
            x[u] = coef[8 * v + u];
        // DC gets its offset back with a saturating add and skips the quantiser scale, which is
        // why the scaling loop below starts at 1 in row 0.
        if (v == 0)
            x[0] = Saturate16(int64_t{x[0]} + f.dcOffset);
        // Only the low 16 bits of the product survive: 300 x 112 = 33600 becomes -31936.
        for (int u = (v == 0 ? 1 : 0); u < 8; ++u)
            x[u] = Wrap16(int64_t{x[u]} * scale);
        for (int j = 0; j < 4; ++j) {
            // The rounding half goes into the even sum only, and from there it reaches both a + b
            // and a - b once.
            int32_t a = 1 << (f.shift - 1), b = 0;
            // Even basis functions are symmetric about the middle of the row and odd ones
            // antisymmetric, so the two partial sums give outputs j and 7 - j together.
            for (int u = 0; u < 8; u += 2)
                a = Wrap32(int64_t{a} + int32_t{x[u]} * f.table[v][u][j]);
            for (int u = 1; u < 8; u += 2)
                b = Wrap32(int64_t{b} + int32_t{x[u]} * f.table[v][u][j]);
            // The sum wraps at 32 bits before the shift, and saturation to 16 bits comes only
            // after it.
            r[v][j] = Saturate16(Wrap32(int64_t{a} + b) >> f.shift);
            r[v][7 - j] = Saturate16(Wrap32(int64_t{a} - b) >> f.shift);
        }
        // Row 0 enters every output of the column pass with weight +1, so adding 16 here once
        // rounds all the final shifts by 5.
        if (v == 0)
            for (int j = 0; j < 8; ++j)
                r[0][j] = Wrap16(r[0][j] + 16);
    }
    // Column pass: an odd part from rows 1, 3, 5, 7 gives b0..b3, an even part from rows 0, 2, 4,
    // 6 gives a0..a3, and a last butterfly joins them. Sums wrap at 16 bits instead of saturating.
    for (int c = 0; c < 8; ++c) {
        const auto add = [](int16_t a, int16_t b) { return Wrap16(int32_t{a} + b); };
        const auto sub = [](int16_t a, int16_t b) { return Wrap16(int32_t{a} - b); };
        const int16_t r0 = r[0][c], r1 = r[1][c], r2 = r[2][c], r3 = r[3][c], r4 = r[4][c], r5 = r[5][c],
                      r6 = r[6][c], r7 = r[7][c];
        // 13036 / 65536 is tan(pi/16).
        const int16_t tp17 = add(r1, M(r7, 13036)), tm17 = sub(M(r1, 13036), r7);
        // tan(3 pi/16) x 65536 is 43790, too large for a signed 16-bit factor. The constant is
        // 43790 - 65536 = -21746, and adding the operand back restores the missing 1.
        const int16_t tp35 = add(r3, add(M(r5, -21746), r5)), tm35 = sub(add(M(r3, -21746), r3), r5);
        const int16_t b0 = add(tp17, tp35), b3 = sub(tm17, tm35), s = sub(tp17, tp35), t = add(tm17, tm35);
        // The same device for cos(pi/4): 46341 - 65536 = -19195, then the operand is added again.
        // The sum s + t is formed before the multiplication, and changing that order would change
        // the truncation.
        const int16_t b1 = add(M(add(s, t), -19195), add(s, t)), b2 = add(M(sub(s, t), -19195), sub(s, t));
        // 27146 / 65536 is tan(pi/8).
        const int16_t tp04 = add(r0, r4), tm04 = sub(r0, r4), tp26 = add(r2, M(r6, 27146)), tm26 = sub(M(r2, 27146), r6);
        const int16_t a0 = add(tp04, tp26), a3 = sub(tp04, tp26), a1 = add(tm04, tm26), a2 = sub(tm04, tm26);
        const int16_t o[8] = {add(a0, b0), add(a1, b1), add(a2, b2), add(a3, b3),
                              sub(a3, b3), sub(a2, b2), sub(a1, b1), sub(a0, b0)};
        // The shift is arithmetic, so negative results stay negative and clip to 0.
        for (int y = 0; y < 8; ++y)
            out[y * stride + c] = static_cast<uint8_t>(std::clamp(o[y] >> 5, 0, 255));
    }
}

// Orthonormal 8-point DCT basis: c[k][n] = C(k) / 2 x cos((2n + 1) k pi / 16).
struct Basis {
    double c[8][8];
    Basis()
    {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                c[k][n] = (k ? 0.5 : 0.5 * M_SQRT1_2) * std::cos((2 * n + 1) * k * pi / 16);
    }
};
const Basis kBasis;

// Separable 2-D transform: inverse (coefficients to pixels) or forward.
void Transform(const double* in, double* out, bool inverse)
{
    // Holds the result of the row pass. Since `in` is fully read before `out` is written, both may
    // be the same array.
    double rows[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The basis is orthonormal, so its inverse is its transpose: the two directions differ
            // only in which index of c is summed over.
            double s = 0;
            for (int k = 0; k < 8; ++k)
                s += inverse ? in[8 * y + k] * kBasis.c[k][x] : in[8 * y + k] * kBasis.c[x][k];
            rows[8 * y + x] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int k = 0; k < 8; ++k)
                s += inverse ? rows[8 * k + x] * kBasis.c[k][y] : rows[8 * k + x] * kBasis.c[y][k];
            out[8 * y + x] = s;
        }
}

// The exact reconstruction f = IDCT(F), F = QF x scale x Q / 16 with F[0][0] = F00.
void ExactBlock(const double* f, double* out) { Transform(f, out, true); }

// ------------------------------------------------------------------ fixture

struct Matrix {
    const char* name;
    uint8_t q[64];
};

std::vector<Matrix> Matrices()
{
    std::vector<Matrix> m(4);
    m[0].name = "default";
    std::memcpy(m[0].q, g_mpeg2DefaultIntraMatrix, 64);
    m[1].name = "flat16";
    std::fill(std::begin(m[1].q), std::end(m[1].q), 16);
    // Halves every AC product of the flat 16 matrix but leaves DC at 16, so DC gets a pre-scale of
    // 1 while all the others get 0.
    m[2].name = "flat8";
    std::fill(std::begin(m[2].q), std::end(m[2].q), 8);
    m[3].name = "random";
    // The fixed seed gives the same matrix on each call, with entries from 8 to 127.
    std::mt19937 rng(7);
    for (auto& v : m[3].q)
        v = static_cast<uint8_t>(8 + rng() % 120);
    return m;
}

class DctInverseTest : public ::testing::Test {
protected:
    // Fills `preScale` as well as the tables behind the handle, so it must run before coefficients
    // are built or a kernel is called. The tests pass null for the default intra matrix.
    void Fold(const uint8_t* q) { CDctInverse::SetDequantization(idct.GetTechnoHandle(), q, preScale); }

    // Runs one kernel on `coef` (copied), checks that it cleared the block and advanced by one block.
    void RunKernel(int index, const int16_t* coef, int scale, uint8_t* out)
    {
        // The kernel zeroes its input, so it works on an aligned copy and the caller can feed the
        // same coefficients to another kernel or to the reference.
        alignas(16) int16_t block[64];
        std::memcpy(block, coef, sizeof block);
        alignas(16) SIDctIntel k{};
        std::fill(std::begin(k.ausQuantScale), std::end(k.ausQuantScale), static_cast<uint16_t>(scale));
        std::fill(std::begin(k.ausQuantScaleRow0), std::end(k.ausQuantScaleRow0), static_cast<uint16_t>(scale));
        // Row 0 has its own scale vector so that lane 0 can be 1, which leaves DC unscaled.
        k.ausQuantScaleRow0[0] = 1;
        k.psCoef = block;
        k.pucDst = out;
        // With a stride of 8 the block lands in `out` as 64 consecutive bytes.
        k.ulStride = 8;
        k.pHandle = idct.GetTechnoHandle();
        CDctInverse::Kernel(index)(&k);
        EXPECT_EQ(k.psCoef, block + 64);
        EXPECT_TRUE(std::all_of(block, block + 64, [](int16_t c) { return c == 0; }));
    }

    CDctInverse idct;
    uint8_t preScale[64];
    // GoogleTest builds a new fixture for each test, so each starts from this seed and its data do
    // not depend on which tests ran before.
    std::mt19937 rng{1180};
};

// Random levels within the kernel's pattern (rows below `rows`, columns 0..3 when `left`), pre-scaled as the
// VLC decoder stores them, with F = level x scale x Q / 16 kept within the valid -2048..2047.
void RandomBlock(std::mt19937& rng, const uint8_t* q, const uint8_t* pre, int scale, int rows, bool left, int count,
                 int16_t* coef, double* f)
{
    std::fill(coef, coef + 64, 0);
    std::fill(f, f + 64, 0.0);
    // DC is always set, F00 in 0..2047, and stored as its distance from 1024 times the pre-scale.
    const int f00 = static_cast<int>(rng() % 2048);
    coef[0] = static_cast<int16_t>((f00 - 1024) * (1 << pre[0]));
    f[0] = f00;
    // `count` is an upper bound on the AC coefficients: draws that hit DC or fall outside the
    // pattern are dropped, and a repeated position overwrites both `coef` and `f`, keeping the two
    // in step.
    for (int n = 0; n < count; ++n) {
        const int p = static_cast<int>(rng() % (8 * rows));
        if (p == 0 || (left && p % 8 >= 4))
            continue;
        // Largest level whose dequantized value stays within 2047, then capped at 40 below. For
        // scale 62 and matrix entry 83 it is 32752 / 5146 = 6.
        const int limit = std::max(1, 2047 * 16 / (scale * q[p]));
        const int level = static_cast<int>(rng() % (2 * std::min(limit, 40) + 1)) - std::min(limit, 40);
        // The quantiser scale is left out because the kernel applies it; `f` includes it and keeps
        // the fraction of the division by 16.
        coef[p] = static_cast<int16_t>(level * (1 << pre[p]));
        f[p] = static_cast<double>(level) * scale * q[p] / 16;
    }
}

TEST_F(DctInverseTest, DefaultMatrixPreScalesAndShiftAreThoseOfTheFold)
{
    Fold(nullptr);
    const uint8_t expected[64] = {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 2, 0, 1, 1, 1, 1, 1, 1, 2,
                                  0, 1, 1, 1, 1, 1, 1, 2, 0, 1, 1, 1, 1, 1, 1, 2, 0, 1, 1, 1, 1, 2, 2, 2,
                                  1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 2, 1, 2, 2, 3};
    EXPECT_TRUE(std::equal(preScale, preScale + 64, expected));
    // The smallest exponent is 4, that of DC, so the shift is 16 - 4 = 12, its rounding half is
    // 2048, and the DC offset stays 1024 with a pre-scale of 0.
    EXPECT_EQ(idct.GetTechnoHandle()->rowShift[0], 12);
    EXPECT_EQ(idct.GetTechnoHandle()->rowRounding[0], 2048);
    EXPECT_EQ(idct.GetTechnoHandle()->dcOffset[0], 1024);
    const uint8_t flat[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                              16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                              16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    Fold(flat);
    // With a flat 16 the largest product of every coefficient lies in 8..16, so all exponents are
    // 4 and nothing needs pre-scaling.
    EXPECT_TRUE(std::all_of(preScale, preScale + 64, [](uint8_t p) { return p == 0; }));
    EXPECT_EQ(idct.GetTechnoHandle()->rowShift[0], 12);
}

TEST_F(DctInverseTest, EveryKernelMatchesTheScalarReferenceOnBlocksOfItsPattern)
{
    for (const Matrix& m : Matrices()) {
        Fold(m.q);
        const Folded reference(m.q);
        // Checked first because RandomBlock shifts levels by these values; a mismatch here would
        // otherwise show up as wrong pixels.
        ASSERT_TRUE(std::equal(preScale, preScale + 64, reference.preScale)) << m.name;
        for (int index = 1; index < CDctInverse::kKernelCount; ++index) {
            // Kernel 1 is DC only, 2..9 cover 1 to 8 rows, and 10..17 cover 1 to 8 rows of the
            // left four columns: index 5 means 4 rows, index 12 means 3 rows on the left.
            const int rows = index == 1 ? 1 : (index <= 9 ? index - 1 : index - 9);
            const bool left = index >= 10;
            for (int trial = 0; trial < 300; ++trial) {
                const int scale = 1 + static_cast<int>(rng() % 112);
                alignas(16) int16_t coef[64];
                double f[64];
                RandomBlock(rng, m.q, preScale, scale, rows, left, index == 1 ? 0 : 1 + trial % 20, coef, f);
                uint8_t got[64], expected[64];
                RunKernel(index, coef, scale, got);
                // The reference always runs the full 8x8 computation, so a kernel that skips rows
                // or columns must still give the bits of the complete one.
                ReferenceBlock(reference, coef, scale, expected, 8);
                ASSERT_TRUE(std::equal(got, got + 64, expected)) << m.name << " kernel " << index << " trial " << trial;
            }
        }
    }
}

TEST_F(DctInverseTest, DcOnlyBlocksGiveTheRoundedMeanThroughBothKernels)
{
    const uint8_t eights[64] = {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
                                8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    // The two matrices give DC pre-scales of 0 and 1, so the offset is checked both at 1024 and at
    // 2048.
    for (const uint8_t* q : {static_cast<const uint8_t*>(nullptr), eights}) {
        Fold(q);
        for (int f00 = 0; f00 < 2048; ++f00) {
            alignas(16) int16_t coef[64] = {};
            coef[0] = static_cast<int16_t>((f00 - 1024) * (1 << preScale[0]));
            uint8_t dc[64], full[64];
            // The scale of 17 must have no effect, since DC is not scaled.
            RunKernel(1, coef, 17, dc);
            RunKernel(CDctInverse::kFullKernel, coef, 17, full);
            // The row pass gives 4 x F00, and (4 x F00 + 16) >> 5 equals (F00 + 4) / 8. F00 = 1000
            // gives 125; from 2044 up the quotient is 256 and clips to 255.
            const int expected = std::min(255, (f00 + 4) / 8);
            ASSERT_TRUE(std::all_of(dc, dc + 64, [&](uint8_t p) { return p == expected; })) << f00;
            ASSERT_TRUE(std::equal(dc, dc + 64, full)) << f00;
        }
    }
}

TEST_F(DctInverseTest, ReconstructionIsWithinOneOfTheExactInverseTransform)
{
    Fold(nullptr);
    int peak = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const int scale = 1 + static_cast<int>(rng() % 62);
        alignas(16) int16_t coef[64];
        double f[64], exact[64];
        RandomBlock(rng, g_mpeg2DefaultIntraMatrix, preScale, scale, 8, false, 1 + trial % 12, coef, f);
        ExactBlock(f, exact);
        // Keep to pictures: blocks whose exact result strays far outside the pixel range are not video.
        if (std::any_of(exact, exact + 64, [](double v) { return v < -256 || v > 511; }))
            continue;
        uint8_t got[64];
        RunKernel(CDctInverse::kFullKernel, coef, scale, got);
        // The exact value is rounded half up and clipped like a pixel before comparing; `peak`
        // keeps the largest difference over all blocks.
        for (int i = 0; i < 64; ++i)
            peak = std::max(peak, std::abs(int{got[i]} - std::clamp(static_cast<int>(std::floor(exact[i] + 0.5)), 0, 255)));
    }
    EXPECT_LE(peak, 1);
}

// IEEE 1180: random pixel blocks in [-L, H], forward DCT rounded and clamped to [-2048, 2047], inverse by the
// kernel (flat matrix, scale 1; the kernel adds 128 and clips to 0..255) against the exact inverse.
TEST_F(DctInverseTest, ReportsHowItStandsAgainstIeee1180)
{
    // With a flat 16, scale 1 and all pre-scales 0, the kernel takes the transform coefficients
    // unchanged.
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), 16);
    Fold(flat);
    struct Range {
        // `low` is a magnitude: pixels are drawn from -low to high and then multiplied by `sign`.
        int low, high, sign;
    };
    const Range ranges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
    std::printf("IEEE 1180 (10000 blocks per range; limits: peak 1, pixel mse 0.06, overall mse 0.02, "
                "pixel mean 0.015, overall mean 0.0015)\n");
    int worstPeak = 0;
    for (const Range& range : ranges) {
        // Restarting the generator for each range makes a range with sign -1 see exactly the
        // negated blocks of its positive twin.
        uint32_t seed = 1;
        const auto random = [&](int low, int high) {
            seed = seed * 1103515245u + 12345u;
            // The mask clears the top and lowest bits, so the quotient stays below 1 and x below
            // low + high + 1. For 256 and 255, x lies in [0, 512) and the result in -256..255.
            const double x = static_cast<double>(seed & 0x7FFFFFFE) / 2147483647.0 * (low + high + 1);
            return static_cast<int>(x) - low;
        };
        double errorSum[64] = {}, squareSum[64] = {};
        int peak = 0;
        const int blocks = 10000;
        for (int b = 0; b < blocks; ++b) {
            double pixels[64], coefficients[64];
            for (double& p : pixels)
                p = range.sign * random(range.low, range.high);
            Transform(pixels, coefficients, false);
            for (double& c : coefficients)
                c = std::clamp(std::floor(c + 0.5), -2048.0, 2047.0);
            alignas(16) int16_t coef[64];
            for (int i = 0; i < 64; ++i)
                coef[i] = static_cast<int16_t>(coefficients[i]);
            coef[0] = static_cast<int16_t>(coefficients[0]); // F00 - 1024: the kernel restores the +128 offset
            double exact[64];
            // Starts from the rounded coefficients, not from the original pixels, so the forward
            // transform's rounding does not count as error of the kernel.
            ExactBlock(coefficients, exact);
            uint8_t got[64];
            RunKernel(CDctInverse::kFullKernel, coef, 1, got);
            for (int i = 0; i < 64; ++i) {
                // Rounds and clamps to -256..255, then adds 128 and clips as the kernel does: an
                // exact 200.3 becomes 200, then 328, then 255.
                const int reference = std::clamp(static_cast<int>(std::clamp(std::floor(exact[i] + 0.5), -256.0, 255.0)) + 128, 0, 255);
                const int error = int{got[i]} - reference;
                errorSum[i] += error;
                squareSum[i] += error * error;
                peak = std::max(peak, std::abs(error));
            }
        }
        double pixelMse = 0, pixelMean = 0, overallMse = 0, overallMean = 0;
        for (int i = 0; i < 64; ++i) {
            // The pixel figures take the worst of the 64 positions, the overall ones average over
            // all of them.
            pixelMse = std::max(pixelMse, squareSum[i] / blocks);
            pixelMean = std::max(pixelMean, std::abs(errorSum[i]) / blocks);
            overallMse += squareSum[i];
            // Summed with its sign, so opposite errors cancel; the absolute value is taken only
            // after the loop, which makes this a measure of bias.
            overallMean += errorSum[i];
        }
        overallMse /= 64.0 * blocks;
        overallMean = std::abs(overallMean) / (64.0 * blocks);
        std::printf("  range -%d..%d sign %+d: peak %d, pixel mse %.4f, overall mse %.4f, pixel mean %.4f, "
                    "overall mean %.5f\n", range.low, range.high, range.sign, peak, pixelMse, overallMse, pixelMean,
                    overallMean);
        worstPeak = std::max(worstPeak, peak);
    }
    // Only the peak decides the test; the mean and squared errors are printed for reading.
    EXPECT_LE(worstPeak, 1);
}

TEST_F(DctInverseTest, MacroblockBlocksLandInFrameOrFieldOrder)
{
    Fold(nullptr);
    _SIDctWSpace* ws = nullptr;
    CDctInverse::AllocateWSpace(&ws);
    for (uint32_t dctType = 0; dctType < 2; ++dctType) {
        // Declared inside the loop because the transform clears the coefficients, so each DCT type
        // needs a new set.
        alignas(16) int16_t coef[8][64] = {};
        for (int b = 0; b < 8; ++b) {
            // F00 = 80 (b + 1) gives pixels of 10 (b + 1). No pre-scale is applied, as the default
            // matrix has 0 for DC.
            coef[b][0] = static_cast<int16_t>(8 * (10 * (b + 1)) - 1024); // block b is flat at 10 (b + 1)
            ws->aucKernelIndex[b] = 1;
        }
        ws->pucLumaDst = ws->output;
        ws->pucChromaDst = ws->output + 1024;
        ws->ulQuantScale = 2;
        ws->ulDctType = dctType;
        ws->psCoef = coef[0];
        ws->pHandle = idct.GetTechnoHandle();
        idct.IDctIMacroBlock(ws);
        for (int line = 0; line < 16; ++line)
            for (int column = 0; column < 16; ++column) {
                const int half = column / 8;
                const int vertical = dctType == 0 ? line / 8 : line % 2;
                EXPECT_EQ(ws->output[16 * line + column], 10 * (1 + half + 2 * vertical)) << dctType << " " << line;
                // The four chroma blocks, 4..7, follow the same two-by-two layout starting at byte
                // 1024, with the same 16-byte line.
                EXPECT_EQ(ws->output[1024 + 16 * line + column], 10 * (5 + half + 2 * vertical)) << dctType << " " << line;
            }
    }
    CDctInverse::ReleaseWSpace(ws);
}


// Macroblocks through the wide pair kernels and through the SSE2 kernels alone: the same pixels, bit for bit,
// for every pair of kernel shapes side by side (the DC-only one included, which runs alone), frame and field
// DCT, several matrices and scales, with levels from small to the 16-bit extremes, where the products wrap.
TEST_F(DctInverseTest, WidePairKernelsGiveTheBitsOfTheSse2Kernels)
{
    if (WideLevels().empty())
        GTEST_SKIP() << "this processor has no AVX2";
    _SIDctWSpace* ws = nullptr;
    CDctInverse::AllocateWSpace(&ws);
    enum Levels { Small, Full, Extremes };
    // A block of kernel `index`'s shape: non-zero values only in its rows (and columns 0..3 for 10..17).
    auto fill = [&](int16_t* block, uint8_t index, Levels levels) {
        // The shapes of the scalar reference test, plus index 0, which is filled as a full block.
        const int rows = index == 0 ? 8 : index == 1 ? 1 : index <= 9 ? index - 1 : index - 9;
        const int columns = index == 1 ? 1 : index >= 10 ? 4 : 8;
        std::fill(block, block + 64, 0);
        for (int v = 0; v < rows; ++v) {
            for (int u = 0; u < columns; ++u) {
                // Full keeps the low 16 bits of the draw, and Extremes lets its lowest bit choose
                // between the two 16-bit limits.
                const auto r = static_cast<int32_t>(rng());
                block[8 * v + u] = static_cast<int16_t>(levels == Small ? r % 81 - 40 : levels == Full ? r
                                                        : (r & 1) ? 32767 : -32768);
            }
        }
    };
    // Runs one macroblock at the given level; the caller must have set aucKernelIndex to match the
    // shapes in `coef`. The coefficients are copied because every level needs the same input and
    // the transform clears it.
    auto run = [&](SimdLevel level, const int16_t (&coef)[8][64], uint32_t dctType, uint32_t scale, uint8_t* out) {
        alignas(16) int16_t blocks[8][64];
        std::memcpy(blocks, coef, sizeof blocks);
        idct.UseKernelLevel(level);
        // Without this check, a level that was not really selected would be compared with itself
        // and pass.
        EXPECT_EQ(idct.KernelLevelInUse(), level);
        // The whole output buffer is compared, so it is cleared to keep pixels of the previous run
        // from hiding a write that is missing or misplaced.
        std::memset(ws->output, 0, sizeof ws->output);
        ws->pucLumaDst = ws->output;
        ws->pucChromaDst = ws->output + 1024;
        ws->ulQuantScale = scale;
        ws->ulDctType = dctType;
        ws->psCoef = blocks[0];
        ws->pHandle = idct.GetTechnoHandle();
        idct.IDctIMacroBlock(ws);
        std::memcpy(out, ws->output, sizeof ws->output);
        EXPECT_TRUE(std::all_of(blocks[0], blocks[0] + 8 * 64, [](int16_t c) { return c == 0; }));
    };
    for (const Matrix& m : Matrices()) {
        Fold(m.q);
        for (int first = 0; first < CDctInverse::kKernelCount; ++first) {
            for (int second = 0; second < CDctInverse::kKernelCount; ++second) {
                for (Levels levels : {Small, Full, Extremes}) {
                    alignas(16) int16_t coef[8][64];
                    // Blocks 0..3 take first, second, second, first, and blocks 4..7 repeat that,
                    // so each macroblock has both shapes on the left and on the right.
                    for (int b = 0; b < 8; ++b) {
                        // Pairs (0,1) and (4,5) take the two shapes; the others mix them the other way round.
                        ws->aucKernelIndex[b] = static_cast<uint8_t>((b % 2 == 0) == (b % 4 < 2) ? first : second);
                        fill(coef[b], ws->aucKernelIndex[b], levels);
                    }
                    const uint32_t dctType = (first + second) % 2;
                    // Full and Extremes use the top scale of 112 so that products overflow 16
                    // bits; Small draws a scale from 1 to 112.
                    const uint32_t scale = levels == Small ? 1 + rng() % 112 : 112;
                    uint8_t wide[sizeof ws->output], narrow[sizeof ws->output];
                    // The SSE2 result is made once per macroblock and serves as the reference for
                    // each wide level the processor offers.
                    run(SimdLevel::Sse2, coef, dctType, scale, narrow);
                    for (SimdLevel level : WideLevels()) {
                        run(level, coef, dctType, scale, wide);
                        ASSERT_EQ(std::memcmp(wide, narrow, sizeof wide), 0)
                            << LevelName(level) << " " << m.name << " kernels " << first << "," << second
                            << " levels " << levels;
                    }
                }
            }
        }
    }
    CDctInverse::ReleaseWSpace(ws);
}

} // namespace
} // namespace com_velnor_kdt_SDK
