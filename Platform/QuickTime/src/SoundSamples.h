// A float sound sample as the 32-bit integer word a sequence grabber's channel delivers.
#pragma once

#include <cstdint>

namespace QuickTimeLayer {

// Scaled by 2^31, rounded to the nearest (a tie to the even one) and clipped to the word; a NaN is full scale.
// Plain arithmetic and comparisons: the library's rounding, minimum and maximum are calls, made for every sample of
// up to 16 channels on the capture's main thread.
inline int32_t integerSample(float sample)
{
    const double scaled = double(sample) * 2147483648.0;
    if (!(scaled < 2147483647.0))
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    // Adding and taking away 1.5 x 2^52 leaves a double of magnitude below 2^51 rounded to a whole number.
    constexpr double kRounding = 6755399441055744.0;
    return int32_t((scaled + kRounding) - kRounding);
}

}  // namespace QuickTimeLayer
