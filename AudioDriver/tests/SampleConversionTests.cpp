// Sample conversions: worked values through both paths, and the packed path against a scalar model on random input.
#include "SampleConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Checks the float and integer sample converters in two ways. Tables of worked values go through
// bothPaths(), which runs a converter on one sample and on a full group, since the two paths may
// round and limit differently. The PackedAgainstModel fixture then feeds seeded random input to
// the packed path at awkward counts and offsets and compares each sample with a scalar formula.
// Byte-swapped converters are held to the same numbers through reversed(). Guard values after the
// output buffers reveal writes past the end.
constexpr double k2to31 = 2147483648.0;

// Reverses the bytes of a value: SInt16 16384 (0x4000) becomes 0x0040. Applying it twice gives the
// value back, so it serves for both swapped inputs and swapped expectations.
template <typename T>
T reversed(T v)
{
    T out;
    auto* from = reinterpret_cast<const UInt8*>(&v);
    auto* to = reinterpret_cast<UInt8*>(&out);
    for (size_t i = 0; i < sizeof(T); ++i)
        to[i] = from[sizeof(T) - 1 - i];
    return out;
}

// Converts x alone (the single-sample path) and as every sample of one group (the packed path).
template <typename Src, typename Dst, typename Fn>
std::pair<Dst, Dst> bothPaths(Fn fn, Src x, unsigned group)
{
    Dst single{};
    fn(&x, &single, 1);
    // The group must be the converter's packed width, four samples for 32-bit integers and eight
    // for 16-bit ones; a smaller count would not test the packed path.
    std::vector<Src> in(group, x);
    std::vector<Dst> out(group);
    fn(in.data(), out.data(), group);
    // Compares bytes rather than values, so that 0.0 and -0.0 would count as different. The
    // returned pair holds the packed result first, and the expectations below follow that order.
    for (Dst v : out)
        EXPECT_EQ(std::memcmp(&v, &out[0], sizeof(Dst)), 0) << "one group gave different values for equal samples";
    return {out[0], single};
}

// Holds the results expected for one input, packed and single. For -1.75/32768 the 32-bit scaled
// value is -114688; adding 0.5 gives -114687.5, which floors to -114688 in the packed path and
// truncates to -114687 in the single one.
struct FloatToIntCase {
    float x;
    SInt32 group32, single32;
    SInt16 group16, single16;
};

// The packed path floors after adding 0.5 and limits at 0x7FFFFF80; the single path truncates and reaches
// 0x7FFFFFFF, so full scale and some negative values differ between them.
const FloatToIntCase kFloatToInt[] = {
    {1.0f, 2147483520, INT32_MAX, 32767, 32767},
    {-1.0f, INT32_MIN, -2147483647, -32768, -32768},
    {0.0f, 0, 0, 0, 0},
    {0.5f, 1073741824, 1073741824, 16384, 16384},
    {2.0f, 2147483520, INT32_MAX, 32767, 32767},
    {-3.0f, INT32_MIN, INT32_MIN, -32768, -32768},
    {-1.75f / 2147483648.0f, -2, -1, 0, 0},
    {-1.75f / 32768.0f, -114688, -114687, -2, -2},
    {0.5f / 32768.0f, 32768, 32768, 1, 1},
};

TEST(SampleConversion, FloatToIntegerValuesThroughBothPaths)
{
    for (const auto& c : kFloatToInt) {
        SCOPED_TRACE(c.x);
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((bothPaths<float, SInt32>(Float32ToNativeInt32_X86, c.x, 4)), std::make_pair(c.group32, c.single32));
        EXPECT_EQ((bothPaths<float, SInt16>(Float32ToNativeInt16_X86, c.x, 8)), std::make_pair(c.group16, c.single16));
        EXPECT_EQ((bothPaths<float, SInt32>(Float32ToSwapInt32_X86, c.x, 4)),
                  std::make_pair(reversed(c.group32), reversed(c.single32)));
        EXPECT_EQ((bothPaths<float, SInt16>(Float32ToSwapInt16_X86, c.x, 8)),
                  std::make_pair(reversed(c.group16), reversed(c.single16)));
    }
}

TEST(SampleConversion, IntegerToFloatValuesThroughBothPaths)
{
    // Both paths must agree here. 0x100 / 2^31 is 2^-23, and 0x7FFFFFFF becomes 1.0 because a
    // float's 24 significant bits can't hold 31 ones, so it rounds up.
    const struct {
        SInt32 x;
        float expected;
    } cases32[] = {{INT32_MIN, -1.0f}, {0x100, 0x1p-23f}, {0x7FFFFFFF, 1.0f}, {0, 0.0f}, {-0x40000000, -0.5f}};
    for (const auto& c : cases32) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ((bothPaths<SInt32, float>(NativeInt32ToFloat32_X86, c.x, 4)), std::make_pair(c.expected, c.expected));
        EXPECT_EQ((bothPaths<SInt32, float>(SwapInt32ToFloat32_X86, reversed(c.x), 4)),
                  std::make_pair(c.expected, c.expected));
    }
    // Every 16-bit value fits a float exactly, so 32767 stays just below 1.0, unlike the 32-bit
    // maximum above.
    const struct {
        SInt16 x;
        float expected;
    } cases16[] = {{INT16_MIN, -1.0f}, {16384, 0.5f}, {32767, 32767.0f / 32768.0f}, {1, 0x1p-15f}, {0, 0.0f}};
    for (const auto& c : cases16) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ((bothPaths<SInt16, float>(NativeInt16ToFloat32_X86, c.x, 8)), std::make_pair(c.expected, c.expected));
        EXPECT_EQ((bothPaths<SInt16, float>(SwapInt16ToFloat32_X86, reversed(c.x), 8)),
                  std::make_pair(c.expected, c.expected));
    }
}

TEST(SampleConversion, PackedThreeByteSamples)
{
    // Expected bytes run from low to high. 1.0 and 2.0 are both limited to 0x7FFFFF, while -1.0
    // gives 0x800001, one step above the minimum 0x800000 that -3.0 reaches.
    const struct {
        float x;
        UInt8 bytes[3];
    } cases[] = {{1.0f, {0xFF, 0xFF, 0x7F}}, {-1.0f, {0x01, 0x00, 0x80}}, {2.0f, {0xFF, 0xFF, 0x7F}},
                 {-3.0f, {0x00, 0x00, 0x80}}, {0.5f, {0x00, 0x00, 0x40}}, {0.0f, {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const float group[5] = {c.x, c.x, c.x, c.x, c.x};
        // Five samples take 15 bytes, which leaves the last byte as a guard: a converter that
        // stores a fourth byte with its final sample would overwrite 0xEE.
        UInt8 out[16];
        std::memset(out, 0xEE, sizeof out);
        Float32ToNativeInt24_X86(group, out, 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(std::memcmp(out + 3 * i, c.bytes, 3), 0) << "sample " << i;
        EXPECT_EQ(out[15], 0xEE) << "wrote past the last sample";
        UInt8 single[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        Float32ToNativeInt24_X86(&c.x, single, 1);
        EXPECT_EQ(std::memcmp(single, c.bytes, 3), 0);
        EXPECT_EQ(single[3], 0xEE);
    }
}

TEST(SampleConversion, ZeroCountWritesNothing)
{
    const float in[8] = {};
    SInt32 out32[8];
    SInt16 out16[8];
    UInt8 out24[8];
    // The buffers are filled with recognisable values first, so that a converter which handles a
    // sample before testing the count is noticed.
    std::fill(std::begin(out32), std::end(out32), 0x5A5A5A5A);
    std::fill(std::begin(out16), std::end(out16), SInt16(0x5A5A));
    std::fill(std::begin(out24), std::end(out24), UInt8(0x5A));
    Float32ToNativeInt32_X86(in, out32, 0);
    Float32ToNativeInt16_X86(in, out16, 0);
    Float32ToNativeInt24_X86(in, out24, 0);
    float back[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    NativeInt32ToFloat32_X86(out32, back, 0);
    NativeInt16ToFloat32_X86(out16, back, 0);
    EXPECT_EQ(out32[0], 0x5A5A5A5A);
    EXPECT_EQ(out16[0], 0x5A5A);
    EXPECT_EQ(out24[0], 0x5A);
    EXPECT_EQ(back[0], 9.0f);
}

TEST(SampleConversion, CallersRoundingModeIsKeptAndDoesNotMatter)
{
    // Scaled by 2^31, the first two inputs are 0.5 and -0.5, the halves where the rounding mode
    // would show in the result.
    const float in[4] = {0.25f / 1073741824.0f, -0.25f / 1073741824.0f, 0.5f, -0.5f};
    const int previous = std::fegetround();
    for (int mode : {FE_UPWARD, FE_TOWARDZERO, FE_TONEAREST}) {
        std::fesetround(mode);
        SInt32 out[4];
        Float32ToNativeInt32_X86(in, out, 4);
        // The converter may change the rounding mode for its own work but must put the caller's
        // back before it returns.
        EXPECT_EQ(std::fegetround(), mode);
        EXPECT_EQ(out[0], 1);  // 0.5 + 0.5 floors to 1
        EXPECT_EQ(out[1], 0);  // -0.5 + 0.5
        EXPECT_EQ(out[2], 1073741824);
        EXPECT_EQ(out[3], -1073741824);
    }
    // Reached even after a failed check, since EXPECT does not leave the test; otherwise the
    // changed mode would affect the tests that run later in this process.
    std::fesetround(previous);
}

// Packed path against a scalar model, at counts that are not whole groups and at every misalignment of both
// buffers, so the unaligned head and the overlapping tail are covered.
class PackedAgainstModel : public ::testing::Test {
protected:
    std::vector<float> randomFloats(size_t n)
    {
        // Reaches past full scale on both sides so that both limits are exercised.
        std::uniform_real_distribution<float> wide(-1.5f, 1.5f);
        std::uniform_int_distribution<int> halves(-32769, 32768);
        std::uniform_real_distribution<float> steps(-8.0f, 8.0f);
        std::vector<float> v(n);
        // Exact halves, fractions of one 16-bit or 32-bit step (where the rounding shows), and the whole range.
        for (size_t i = 0; i < n; ++i) {
            // The four kinds take turns, so four neighbouring samples contain one of each. The
            // exact half 3.5/32768 scales to 3.5 and must give 4, while -3.5/32768 must give -3,
            // since halves go upward.
            switch (i % 4) {
            case 0: v[i] = (float(halves(rng_)) + 0.5f) / 32768.0f; break;
            case 1: v[i] = steps(rng_) / 32768.0f; break;
            case 2: v[i] = steps(rng_) / 2147483648.0f; break;
            default: v[i] = wide(rng_);
            }
        }
        return v;
    }

    template <typename Dst, typename Fn, typename Model>
    void check(Fn fn, Model model, unsigned group)
    {
        // For a group of 4 the counts are 4, 5, 7, 11 and 301, for a group of 8 they are 8, 9, 15,
        // 19 and 301. None is below the group size, because the single path rounds differently and
        // would not match the model.
        for (unsigned count : {group, group + 1, 2 * group - 1, 2 * group + 3, 301u})
            for (size_t srcOffset = 0; srcOffset < 4; ++srcOffset)
                for (size_t dstOffset = 0; dstOffset < 4; ++dstOffset) {
                    const auto in = randomFloats(count + srcOffset);
                    // One element more than the converter may write; it keeps 0x55 as a guard and
                    // is checked after the samples.
                    std::vector<Dst> out(count + dstOffset + 1, Dst(0x55));
                    fn(in.data() + srcOffset, out.data() + dstOffset, count);
                    for (unsigned i = 0; i < count; ++i)
                        ASSERT_EQ(out[dstOffset + i], model(in[srcOffset + i]))
                            << "count " << count << " sample " << i << " input " << in[srcOffset + i];
                    ASSERT_EQ(out[dstOffset + count], Dst(0x55)) << "wrote past the last sample";
                }
    }

    // The fixed seed makes a failure repeatable. Each test gets a new fixture and so starts the
    // sequence afresh.
    std::mt19937 rng_{20};
};

TEST_F(PackedAgainstModel, FloatToInt32)
{
    // Works in double, where scaling a float by 2^31 is exact. The upper limit, 2147483520, is
    // also what the largest float below 1.0 scales to, so only inputs of 1.0 and more are limited
    // there.
    auto model = [](float x) { return SInt32(std::clamp(std::floor(x * k2to31 + 0.5), -k2to31, 2147483520.0)); };
    check<SInt32>(Float32ToNativeInt32_X86, model, 4);
    check<SInt32>(Float32ToSwapInt32_X86, [&](float x) { return reversed(model(x)); }, 4);
}

TEST_F(PackedAgainstModel, FloatToInt16)
{
    // 1.0 scales to 32768, floors to 32768 after adding 0.5, and is limited to 32767; the clamp
    // comes before the cast because SInt16 can't hold the larger value.
    auto model = [](float x) { return SInt16(std::clamp(std::floor(x * 32768.0 + 0.5), -32768.0, 32767.0)); };
    check<SInt16>(Float32ToNativeInt16_X86, model, 8);
    check<SInt16>(Float32ToSwapInt16_X86, [&](float x) { return reversed(model(x)); }, 8);
}

TEST_F(PackedAgainstModel, IntegerToFloat)
{
    std::uniform_int_distribution<SInt32> any(INT32_MIN, INT32_MAX);
    for (unsigned count : {4u, 5u, 7u, 9u, 16u, 301u})
        for (size_t offset = 0; offset < 4; ++offset) {
            std::vector<SInt32> in32(count);
            std::vector<SInt16> in16(count);
            for (unsigned i = 0; i < count; ++i) {
                in32[i] = any(rng_);
                // Keeps the low 16 bits of the random word, which covers the whole 16-bit range.
                in16[i] = SInt16(in32[i]);
            }
            std::vector<float> out(count + offset), outSwapped(count + offset);
            NativeInt32ToFloat32_X86(in32.data(), out.data() + offset, count);
            std::vector<SInt32> swapped32(count);
            std::transform(in32.begin(), in32.end(), swapped32.begin(), reversed<SInt32>);
            SwapInt32ToFloat32_X86(swapped32.data(), outSwapped.data() + offset, count);
            for (unsigned i = 0; i < count; ++i) {
                // The division is exact in double, so the cast to float is the only rounding step,
                // and the converter has to round the same way.
                ASSERT_EQ(out[offset + i], float(in32[i] / k2to31)) << in32[i];
                ASSERT_EQ(outSwapped[offset + i], out[offset + i]);
            }
            // Counts of 4, 5 and 7 do not fill a group of eight 16-bit samples, so they test the
            // 32-bit converters only.
            if (count < 8)
                continue;
            NativeInt16ToFloat32_X86(in16.data(), out.data() + offset, count);
            std::vector<SInt16> swapped16(count);
            std::transform(in16.begin(), in16.end(), swapped16.begin(), reversed<SInt16>);
            SwapInt16ToFloat32_X86(swapped16.data(), outSwapped.data() + offset, count);
            for (unsigned i = 0; i < count; ++i) {
                ASSERT_EQ(out[offset + i], float(in16[i] / 32768.0)) << in16[i];
                ASSERT_EQ(outSwapped[offset + i], out[offset + i]);
            }
        }
}

}  // namespace
