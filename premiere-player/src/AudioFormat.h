// The box's audio: samples per video frame at 48 kHz, and host samples as the box's 24-bit words.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

using AudioCadence = std::array<uint32_t, 5>;

AudioCadence audioCadenceForRate(float frameRate);
// A host sample (nominal -1.0 to 1.0) as a signed 24-bit value in the upper 24 bits, clamped; NaN is silence.
// Inline, for the loop over every sample of a frame; float is exact here (a power of two, bounds below 2^24).
inline uint32_t boxAudioWord(float sample)
{
    if (std::isnan(sample))
        return 0;
    return uint32_t(int32_t(std::clamp(sample * 8388608.0f, -8388608.0f, 8388607.0f))) << 8;
}
