// A real turned into an integer for every value it may have: what a stored, imported or typed number is read as.
#pragma once

#include <cstdint>
#include <limits>

namespace Machine {

// The real toward zero, as a cast gives it where the cast is defined; NaN gives 0, and a value beyond the integer
// type's range its nearest end (a plain cast of those is undefined).
template <typename Integer>
constexpr Integer clampedInteger(double value)
{
    using Limits = std::numeric_limits<Integer>;
    // 2 to the number of value bits: the first real above the range, exact as a double.
    constexpr double above = 2.0 * double(uint64_t(1) << (Limits::digits - 1));
    if (value != value)
        return 0;
    if (value >= above)
        return Limits::max();
    if (value <= double(Limits::min()))
        return Limits::min();
    return static_cast<Integer>(value);
}

}  // namespace Machine
