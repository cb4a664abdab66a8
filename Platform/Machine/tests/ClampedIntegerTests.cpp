// Reals read as integers: toward zero inside the range, the nearest end beyond it, 0 for NaN.
#include <Machine/ClampedInteger.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Runs one table of doubles through clampedInteger for a signed 64-bit, a signed 32-bit and an
// unsigned 16-bit target, then two edge values through uint64_t. Many rows sit at or just beyond
// the ends of a target type, where a plain cast can be undefined behaviour.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ClampedInteger, TruncatesInsideTheRangeAndClampsBeyondIt)
{
    const struct {
        double value;
        int64_t asInt64;
        int32_t asInt32;
        uint16_t asUint16;
    } cases[] = {
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, 0},
        {kNaN, 0, 0, 0},
        {-kNaN, 0, 0, 0},
        {1e300, INT64_MAX, INT32_MAX, UINT16_MAX},
        {-1e300, INT64_MIN, INT32_MIN, 0},
        {kInfinity, INT64_MAX, INT32_MAX, UINT16_MAX},
        {-kInfinity, INT64_MIN, INT32_MIN, 0},
        {9223372036854775807.0, INT64_MAX, INT32_MAX, UINT16_MAX},  // INT64_MAX rounds up to 2^63 as a double
        {-9223372036854775808.0, INT64_MIN, INT32_MIN, 0},
        {2147483647.9, 2147483647, INT32_MAX, UINT16_MAX},
        {2147483648.0, 2147483648, INT32_MAX, UINT16_MAX},
        {-2147483648.5, -2147483648, INT32_MIN, 0},
        {65535.5, 65535, 65535, UINT16_MAX},
        {65536.0, 65536, 65536, UINT16_MAX},
        {-0.5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(::Machine::clampedInteger<int64_t>(c.value), c.asInt64);
        EXPECT_EQ(::Machine::clampedInteger<int32_t>(c.value), c.asInt32);
        EXPECT_EQ(::Machine::clampedInteger<uint16_t>(c.value), c.asUint16);
    }
    // The literal is 2^64, one past UINT64_MAX, so it must clamp; UINT64_MAX itself has no exact
    // double.
    EXPECT_EQ(::Machine::clampedInteger<uint64_t>(1.8446744073709552e19), UINT64_MAX);
    // 2^63 is beyond INT64_MAX but fits uint64_t, so it must come through unchanged rather than
    // stop at the signed end.
    EXPECT_EQ(::Machine::clampedInteger<uint64_t>(9.2233720368547758e18), uint64_t(1) << 63);
}

}  // namespace
