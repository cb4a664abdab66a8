/*
 * Applies gain ramps to interleaved audio, repacks it to three bytes a sample and measures its
 * levels. Samples are 32-bit words with the 24-bit value in the upper bits. The volume entry
 * points check the channel count and go through applyVolume(), which has SetVolumeSettings()
 * rebuild m_ramp before applyVectors() uses and advances it. The metering entry points share
 * meter(), which updates m_meter and leaves the conversion to decibels to ReturnVuResults().
 * Filter values in m_meter carry over from one block to the next, so the order of metering calls
 * on an object matters.
 */
#include "AudioProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kNegSaturation = -8388608;
constexpr int32_t kPosSaturation = 8388607;
constexpr float kIirCoefficient = 0.99965286f;
constexpr float kMaxGain = 8.0f;
// 8.0 in Q12 would reach 32768; the largest accepted gain stays below it.
constexpr float kMaxAppliedGain = 7.9999f;

// Multiplies by a Q12 gain, where 4096 is unity, in two halves of the word. The low half is halved
// first and shifted by 15 after, which together divide by 65536. For example, word 0x00010000
// (sample 256) at gain 4096 gives x = 0x1000, high 0 and low 0x1000, then 0x800 * 4096 >> 15 =
// 256, and the shift by 8 restores 0x00010000.
int32_t applyGain(int32_t word, int32_t gain)
{
    const int32_t x = word >> 4;
    const int32_t high = x >> 16;
    const int32_t low = x & 0xFFFF;
    const int64_t y = int64_t(high) * gain + ((int64_t(low >> 1) * gain) >> 15);
    // Clamping to the 24-bit range comes before the shift, so loud samples saturate instead of
    // wrapping. The shift is done unsigned because y may be negative.
    return int32_t(uint32_t(std::clamp<int64_t>(y, kNegSaturation, kPosSaturation)) << 8);
}

bool validGain(float& gain)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(gain >= 0.0f && gain <= kMaxGain))
        return false;
    // The caller's record is changed in place. 7.9999 * 4096 truncates to 32767, the largest
    // signed 16-bit value.
    if (gain == kMaxGain)
        gain = kMaxAppliedGain;
    return true;
}

float toDb(float value)
{
    // Full scale is 0 dB and half scale about -6 dB. Zero would give minus infinity, so callers
    // handle it before calling.
    return float(20.0 * std::log10(double(value / float(kPosSaturation))));
}

} // namespace

AudioProcessing::AudioProcessing() = default;
AudioProcessing::~AudioProcessing() = default;

bool AudioProcessing::SetVolumeSettings(AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames)
{
    // The channel count is checked before the records are read: it says how many there are.
    if (!gains || (channels != 16 && channels != 8 && channels != 4 && channels != 2 && channels != 1))
        return false;
    // All gains are checked before m_ramp is touched, so a refused call leaves the previous ramp
    // in place.
    for (uint32_t c = 0; c < channels; ++c) {
        if (!validGain(gains[c].fInitialGain) || !validGain(gains[c].fFinalGain))
            return false;
    }
    int32_t start[kMaxChannels];
    int32_t step[kMaxChannels];
    for (uint32_t c = 0; c < channels; ++c) {
        start[c] = int32_t(gains[c].fInitialGain * 4096.0f);
        // The step is truncated toward zero: 1.0 to 0.0 over 1000 frames is -4.096 and becomes -4.
        // Zero frames would divide by zero, so they get a step of 0.
        step[c] = frames == 0 ? 0 : int32_t((gains[c].fFinalGain - gains[c].fInitialGain) / float(frames) * 4096.0f);
    }
    m_ramp = {};
    if (channels >= 4) {
        for (uint32_t c = 0; c < channels; ++c) {
            // Each group of four lanes holds four neighbouring channels, so channel 5 sits in
            // group 1, lane 1.
            m_ramp.gain[c / 4][c % 4] = start[c];
            m_ramp.increment[c / 4][c % 4] = step[c];
        }
    } else if (channels == 2) {
        // Lanes (left, right, left, right): two frames per vector.
        for (int lane = 0; lane < 4; ++lane) {
            const int c = lane % 2;
            // Lanes 2 and 3 belong to the second frame and start one step ahead. A vector covers
            // two frames, hence the doubled increment.
            m_ramp.gain[0][lane] = start[c] + (lane / 2) * step[c];
            m_ramp.increment[0][lane] = 2 * step[c];
        }
    } else {
        // Lanes are four consecutive frames of the one channel.
        for (int lane = 0; lane < 4; ++lane) {
            m_ramp.gain[0][lane] = start[0] + lane * step[0];
            m_ramp.increment[0][lane] = 4 * step[0];
        }
    }
    return true;
}

// Works in place. Groups run inside the vector loop because a 16-channel frame is four consecutive
// groups in memory. Each gain advances after use, so the first frame gets the initial gain.
void AudioProcessing::applyVectors(int32_t* samples, uint32_t vectors, uint32_t groups)
{
    for (uint32_t v = 0; v < vectors; ++v) {
        for (uint32_t g = 0; g < groups; ++g) {
            for (int lane = 0; lane < 4; ++lane) {
                *samples = applyGain(*samples, m_ramp.gain[g][lane]);
                ++samples;
                m_ramp.gain[g][lane] += m_ramp.increment[g][lane];
            }
        }
    }
}

bool AudioProcessing::applyVolume(void* data, AudioMonoVolumeInfo* gains, uint32_t channels, uint32_t frames)
{
    if (!SetVolumeSettings(gains, channels, frames))
        return false;
    auto* samples = static_cast<int32_t*>(data);
    if (channels >= 4) {
        applyVectors(samples, frames, channels / 4);
        return true;
    }
    const uint32_t framesPerVector = 4 / channels;
    const uint32_t vectors = frames / framesPerVector;
    applyVectors(samples, vectors, 1);
    samples += size_t(vectors) * 4;
    // Frames that do not fill a vector are handled singly. Ten mono frames make two vectors and
    // leave 2 samples; five stereo frames leave one frame, also 2 samples. m_ramp.gain already
    // holds the gains for these positions.
    const uint32_t leftOver = (frames % framesPerVector) * channels;
    for (uint32_t lane = 0; lane < leftOver; ++lane)
        samples[lane] = applyGain(samples[lane], m_ramp.gain[0][lane]);
    return true;
}

bool AudioProcessing::ApplyVolume24bitIn32Mux16(void* data, AudioMonoVolumeInfo* gains, uint32_t channels,
                                                uint32_t frames)
{
    // An empty block succeeds before the other arguments are looked at, even with null data.
    if (frames == 0)
        return true;
    return channels == 16 && data && applyVolume(data, gains, channels, frames);
}

bool AudioProcessing::ApplyVolume24bitIn32Mux8(void* data, AudioMonoVolumeInfo* gains, uint32_t channels,
                                               uint32_t frames)
{
    if (frames == 0)
        return true;
    return channels == 8 && data && applyVolume(data, gains, channels, frames);
}

bool AudioProcessing::ApplyVolume24bitIn32Mux4_2_1(void* data, AudioMonoVolumeInfo* gains, uint32_t channels,
                                                   uint32_t frames)
{
    // Unlike the 16- and 8-channel versions, this one reports failure for an empty block.
    if (frames == 0)
        return false;
    return (channels == 4 || channels == 2 || channels == 1) && data && applyVolume(data, gains, channels, frames);
}

bool AudioProcessing::ConvertBitDepth32To24(uint32_t samplesPerStep, uint32_t srcBytes, const void* src,
                                            uint32_t dstBytes, void* dst, bool swap)
{
    if (samplesPerStep == 0 || (srcBytes && !src) || (dstBytes && !dst))
        return false;
    const auto* in = static_cast<const uint8_t*>(src);
    auto* out = static_cast<uint8_t*>(dst);
    // The sizes are widened to 64 bits so that a large samplesPerStep cannot overflow the
    // products.
    const uint64_t stepIn = uint64_t(samplesPerStep) * 4;
    const uint64_t stepOut = uint64_t(samplesPerStep) * 3;
    uint64_t read = 0;
    uint64_t written = 0;
    // Only whole steps are converted: a step that would pass either count ends the walk.
    while (read < srcBytes) {
        // Steps converted before this point stay in the output even though the call fails.
        if (read + stepIn > srcBytes || written + stepOut > dstBytes)
            return false;
        for (uint32_t s = 0; s < samplesPerStep; ++s, read += 4, written += 3) {
            // The byte at offset 0 of each word is dropped. The other three keep their order, or
            // are reversed when swap is set.
            out[written + 0] = in[read + (swap ? 3 : 1)];
            out[written + 1] = in[read + 2];
            out[written + 2] = in[read + (swap ? 1 : 3)];
        }
    }
    // The output must be filled exactly: 16 source bytes need a dstBytes of 12, and a larger
    // buffer gives false.
    return written == dstBytes;
}

bool AudioProcessing::meter(uint32_t channels, uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                            uint32_t resultCount)
{
    if (!data || !results || resultCount < channels || frames == 0)
        return false;
    for (uint32_t c = 0; c < channels; ++c) {
        m_meter.state[c] = m_meter.previous[c];
        m_meter.peak[c] = 0;
    }
    const auto* samples = static_cast<const int32_t*>(data);
    for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t c = 0; c < channels; ++c) {
            const int32_t v = *samples++ >> 8;
            // For negative values v >> 24 is -1, so the XOR flips all bits: -8388608 becomes
            // 8388607 and -1 becomes 0. A plain negation would take the lowest value past
            // kPosSaturation.
            const int32_t magnitude = v ^ (v >> 24);
            m_meter.peak[c] = std::max(m_meter.peak[c], magnitude);
            m_meter.previous[c] = m_meter.state[c];
            // A decaying sum that is not normalised here: a constant magnitude settles near 2881
            // times itself, from 1 / (1 - 0.99965286). The state before this update is kept in
            // previous because the level is computed from both.
            m_meter.state[c] = m_meter.state[c] * kIirCoefficient + float(magnitude);
        }
    }
    return ReturnVuResults(channels, results, resultCount);
}

bool AudioProcessing::VUMeter24bitIn32Mux16(uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                                            uint32_t resultCount)
{
    return meter(16, frames, data, results, resultCount);
}

bool AudioProcessing::VUMeter24bitIn32Mux8(uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                                           uint32_t resultCount)
{
    return meter(8, frames, data, results, resultCount);
}

bool AudioProcessing::VUMeter24bitIn32Mux4(uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                                           uint32_t resultCount)
{
    return meter(4, frames, data, results, resultCount);
}

bool AudioProcessing::VUMeter24bitIn32Stereo(uint32_t frames, const void* data, AudioVuMeterValueMono* results,
                                             uint32_t resultCount)
{
    return meter(2, frames, data, results, resultCount);
}

bool AudioProcessing::ReturnVuResults(uint32_t channels, AudioVuMeterValueMono* results, uint32_t resultCount)
{
    if (!results || resultCount == 0 || resultCount < channels || channels > kMaxChannels)
        return false;
    for (uint32_t c = 0; c < channels; ++c) {
        const float level = m_levelCoefficient * m_meter.state[c] + m_previousLevelCoefficient * m_meter.previous[c];
        const int32_t peak = m_meter.peak[c];
        // A level of zero has no logarithm and is reported as kSilenceDb. The filtered level is
        // capped at 0 dB.
        results[c].VuResult = level == 0.0f ? kSilenceDb : std::min(0.0f, toDb(level));
        results[c].peakResult = peak == 0 ? kSilenceDb : toDb(float(peak));
        // One sample at either end of the 24-bit range is enough, since both limits give the
        // magnitude 8388607.
        results[c].clipped = peak == kPosSaturation;
    }
    for (uint32_t c = channels; c < resultCount; ++c) {
        // Results may outnumber the meter's arrays, so only indexes below kMaxChannels are
        // cleared. Clearing them makes a channel that comes back in a later block start from
        // silence instead of an old level.
        if (c < kMaxChannels) {
            m_meter.state[c] = 0.0f;
            m_meter.previous[c] = 0.0f;
            m_meter.peak[c] = 0;
        }
        results[c] = {kSilenceDb, kSilenceDb, false};
    }
    return true;
}
