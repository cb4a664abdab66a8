// Each channel's tone looked for by its frequency's power (Goertzel) against the channel's whole power.
#include "ToneCheck.h"

#include "Tones.h"

#include <cmath>

namespace NumberedMovie {

namespace {

constexpr int kRate = 48000;
constexpr size_t kTenth = kRate / 10;

// Whether the tone is most of what the channel carries in the tenth from `start`, and loud enough to be the
// movie's (a tenth of its level at least).
bool toneIn(const std::vector<float>& samples, int channels, int channel, size_t start)
{
    const double coefficient = 2 * std::cos(2 * M_PI * toneFrequency(channel) / kRate);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t k = 0; k < kTenth; ++k) {
        const double x = samples[(start + k) * size_t(channels) + size_t(channel)];
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1, s1 = s0;
        energy += x * x;
    }
    const double tonePower = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) * 2 / double(kTenth);
    const double quietest = 0.01 * kToneAmplitude * kToneAmplitude / 2 * double(kTenth);
    return energy > quietest && tonePower > 0.8 * energy;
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
            if (toneIn(samples, channels, c, tenth * kTenth))
                ++tone.present;
            else if (tone.firstGap < 0)
                tone.firstGap = double(tenth) / 10;
        }
    }
    return tones;
}

}  // namespace NumberedMovie
