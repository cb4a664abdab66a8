// Conversions between time scales, and the sample that shows at a media time.
#pragma once

#include "MovieRecords.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace QuickTimeLayer {

inline int64_t floorDivide(__int128 value, __int128 divisor)
{
    __int128 quotient = value / divisor;
    return static_cast<int64_t>((value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient);
}

// The nearest value in the other scale (halves up): a frame's start never lands a whole unit below itself.
inline int64_t rescaleNearest(int64_t value, int64_t from, int64_t to)
{
    if (from <= 0)
        return 0;
    return floorDivide(static_cast<__int128>(value) * to * 2 + from, static_cast<__int128>(from) * 2);
}

// The latest media time whose nearest movie time is at or before the movie time, so that a movie time made from a
// sample's start with rescaleNearest finds that sample again (when both scales are equal, the time itself).
inline int64_t mediaTimeAtMovieTime(int64_t movieTime, int64_t movieScale, int64_t mediaScale)
{
    if (movieScale <= 0)
        return 0;
    return floorDivide((static_cast<__int128>(movieTime) * 2 + 1) * mediaScale - 1, static_cast<__int128>(movieScale) * 2);
}

// The index of the sample showing at a media time: the last one that starts at or before it (0 before the first).
inline size_t sampleIndexAt(const std::vector<Sample>& samples, int64_t mediaTime)
{
    auto it = std::upper_bound(samples.begin(), samples.end(), mediaTime,
        [](int64_t time, const Sample& sample) { return time < sample.displayTime; });
    return it == samples.begin() ? 0 : static_cast<size_t>(it - samples.begin()) - 1;
}

}  // namespace QuickTimeLayer
