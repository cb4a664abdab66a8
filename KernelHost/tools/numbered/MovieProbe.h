// What ffprobe reads in a movie: the picture's size, rate and field order, the sound's channels, the timecode.
#pragma once

#include <string>

namespace NumberedMovie {

struct MovieProbe {
    bool opened = false;
    int width = 0;
    int height = 0;
    int rateNumerator = 0;
    int rateDenominator = 1;
    bool bottomFieldFirst = false;
    long frames = 0;            // as the container states it (0: not stated)
    int audioStreams = 0;
    int audioChannels = 0;      // of all audio streams together
    std::string timecode;       // the first frame's, from any stream or the file; empty when none
    std::string videoTag;       // the picture's four-character code

    double rate() const { return rateNumerator > 0 ? double(rateNumerator) / rateDenominator : 0; }
    static MovieProbe of(const std::string& path);
};

}  // namespace NumberedMovie
