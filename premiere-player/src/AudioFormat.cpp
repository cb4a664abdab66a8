#include "AudioFormat.h"

#include <algorithm>
#include <cmath>

AudioCadence audioCadenceForRate(float frameRate)
{
    if (std::fabs(frameRate - 29.97f) <= 0.001f)
        return {1602, 1601, 1602, 1601, 1602};
    if (std::fabs(frameRate - 59.94f) <= 0.001f)
        return {801, 801, 800, 801, 801};
    uint32_t samples = frameRate > 0 ? uint32_t(48000.0f / frameRate) : 0;
    return {samples, samples, samples, samples, samples};
}

uint32_t boxAudioWord(float sample)
{
    if (std::isnan(sample))
        return 0;
    double scaled = std::clamp(double(sample) * 8388608.0, -8388608.0, 8388607.0);
    return uint32_t(int32_t(scaled)) << 8;
}
