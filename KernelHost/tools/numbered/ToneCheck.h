// Whether each channel of a recording's sound carries its tone, tenth of a second by tenth.
#pragma once

#include <cstddef>
#include <vector>

namespace NumberedMovie {

struct ChannelTone {
    size_t tenths = 0;    // tenths of a second looked at
    size_t present = 0;   // of them, those where the channel's tone is most of what it carries
    double firstGap = -1; // seconds into the recording of the first tenth without it; -1 when none
};

// `samples`: 48 kHz, `channels` interleaved, full scale 1. Looks at the whole tenths between `from` and `to`
// seconds (the first and last of them left out: a play's sound starts and ends within them).
std::vector<ChannelTone> checkTones(const std::vector<float>& samples, int channels, double from, double to);

}  // namespace NumberedMovie
