// The tone each channel of a numbered movie carries, and how loud.
#pragma once

namespace NumberedMovie {

constexpr int kMaxChannels = 16;
constexpr double kToneAmplitude = 0.25;

// Channel c (from 0): 400 Hz, 600 Hz, ... 3400 Hz, each a whole number of cycles in a tenth of a second.
inline double toneFrequency(int channel)
{
    return 400.0 + 200.0 * channel;
}

}  // namespace NumberedMovie
