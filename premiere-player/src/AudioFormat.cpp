/*
 * Works out how many 48 kHz samples accompany each frame of a five-frame cycle.
 */
#include "AudioFormat.h"

#include <cmath>

AudioCadence audioCadenceForRate(float frameRate)
{
    if (std::fabs(frameRate - 29.97f) <= 0.001f)
        return {1602, 1601, 1602, 1601, 1602};
    if (std::fabs(frameRate - 59.94f) <= 0.001f)
        return {801, 801, 800, 801, 801};
    // A rate of 25 gives 1920; a rate of zero gives 0.
    uint32_t samples = frameRate > 0 ? uint32_t(48000.0f / frameRate) : 0;
    return {samples, samples, samples, samples, samples};
}
