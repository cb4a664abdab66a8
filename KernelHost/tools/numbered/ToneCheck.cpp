// Each channel's tone looked for by its frequency's power (Goertzel) against the channel's whole power.
#include "ToneCheck.h"

#include "Tones.h"

#include <cmath>

namespace NumberedMovie {

namespace {

constexpr int kRate = 48000;
constexpr size_t kTenth = kRate / 10;
// Every tone is a whole number of cycles in a quarter of a tenth too.
constexpr size_t kQuarters = 4;
constexpr size_t kQuarter = kTenth / kQuarters;

enum class Tone { Absent, Spoilt, Present };

// Whether the tone is most of what the channel carries in the `length` samples from `start` (Present), only part
// of it though the channel is loud enough to be the movie's, a tenth of its level at least (Spoilt), or neither.
Tone toneIn(const std::vector<float>& samples, int channels, int channel, size_t start, size_t length)
{
    const double coefficient = 2 * std::cos(2 * M_PI * toneFrequency(channel) / kRate);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t k = 0; k < length; ++k) {
        const double x = samples[(start + k) * size_t(channels) + size_t(channel)];
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1, s1 = s0;
        energy += x * x;
    }
    const double tonePower = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / double(length);
    const double quietest = 0.01 * kToneAmplitude * kToneAmplitude / 2 * double(length);
    if (energy <= quietest)
        return Tone::Absent;
    return tonePower > 0.8 * energy ? Tone::Present : Tone::Spoilt;
}

// A loop of a movie that is not a whole number of the tone's cycles long turns the tone's phase where it starts
// again, which spoils the window that holds that point though no sound is missing: the tenth carries the tone when
// it does as a whole, or when each of its quarters is loud and all but one are the tone.
bool toneInTenth(const std::vector<float>& samples, int channels, int channel, size_t start)
{
    if (toneIn(samples, channels, channel, start, kTenth) == Tone::Present)
        return true;
    size_t spoilt = 0;
    for (size_t q = 0; q < kQuarters; ++q) {
        const Tone tone = toneIn(samples, channels, channel, start + q * kQuarter, kQuarter);
        if (tone == Tone::Absent)
            return false;
        spoilt += tone == Tone::Spoilt ? 1 : 0;
    }
    return spoilt <= 1;
}

}  // namespace

std::vector<ChannelTone> checkTones(const std::vector<float>& samples, int channels, double from, double to)
{
    std::vector<ChannelTone> tones(size_t(std::max(channels, 0)));
    const size_t frames = channels > 0 ? samples.size() / size_t(channels) : 0;
    const size_t first = size_t(std::max(from, 0.0) * 10) + 2;
    const size_t last = size_t(std::max(to, 0.0) * 10);
    for (size_t tenth = first; tenth + 1 < last && (tenth + 1) * kTenth <= frames; ++tenth) {
        for (int c = 0; c < channels; ++c) {
            ChannelTone& tone = tones[size_t(c)];
            ++tone.tenths;
            if (toneInTenth(samples, channels, c, tenth * kTenth))
                ++tone.present;
            else if (tone.firstGap < 0)
                tone.firstGap = double(tenth) / 10;
        }
    }
    return tones;
}

}  // namespace NumberedMovie
