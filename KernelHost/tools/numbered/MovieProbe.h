// What ffprobe reads in a movie: the picture's size, rate and field order, the sound's channels, the timecode.
#pragma once

#include <string>
#include <vector>

namespace NumberedMovie {

struct MovieProbe {
    bool opened = false;
    int width = 0;
    int height = 0;
    int rateNumerator = 0;
    int rateDenominator = 1;
    bool bottomFieldFirst = false;
    bool progressive = false;   // as the file states it
    long frames = 0;            // as the container states it (0: not stated)
    int audioStreams = 0;
    int audioChannels = 0;      // of all audio streams together
    std::string timecode;       // the first frame's, from any stream or the file; empty when none
    std::string videoTag;       // the picture's four-character code

    double rate() const { return rateNumerator > 0 ? double(rateNumerator) / rateDenominator : 0; }
    static MovieProbe of(const std::string& path);
    // Each frame's duration in seconds from the movie's own sample times, in presentation order; empty when the
    // movie cannot be read.
    static std::vector<double> frameDurations(const std::string& path);
};

}  // namespace NumberedMovie
