// Fixed-point (16.16) arithmetic with the Toolbox's saturation on overflow.
#include <QuickTime/FixMath.h>

#include <cmath>
#include <cstdint>

namespace {

// Does 16.16 arithmetic by widening to 64 bits, working there and passing products and quotients
// through saturate, so that a result out of range stops at the nearest 32-bit limit instead of
// wrapping.
Fixed saturate(int64_t value)
{
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<Fixed>(value);
}

}  // namespace

extern "C" {

Fixed FixDiv(Fixed a, Fixed b)
{
    // Division by zero gives the limit that has the sign of a; 0 / 0 counts as positive.
    if (b == 0)
        return a >= 0 ? INT32_MAX : INT32_MIN;
    return saturate((static_cast<int64_t>(a) * 65536) / b);
}

Fixed FixMul(Fixed a, Fixed b) { return saturate((static_cast<int64_t>(a) * b) >> 16); }

Fixed FixRatio(int16_t numer, int16_t denom)
{
    return FixDiv(static_cast<Fixed>(numer), static_cast<Fixed>(denom));
}

int16_t FixRound(Fixed x)
{
    // Halves round away from zero: -98304 (-1.5) is negated to 98304, plus 0x8000 is 131072,
    // shifted is 2, so the result is -2.
    int64_t rounded = x >= 0 ? (static_cast<int64_t>(x) + 0x8000) >> 16 : -((-static_cast<int64_t>(x) + 0x8000) >> 16);
    return static_cast<int16_t>(rounded);
}

Fixed X2Fix(double x)
{
    double scaled = std::round(x * 65536.0);
    // NaN has to be caught first, since both range tests below are false for it.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<Fixed>(scaled);
}

double Fix2X(Fixed x) { return x / 65536.0; }

}  // extern "C"
