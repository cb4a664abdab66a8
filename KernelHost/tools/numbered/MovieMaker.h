// A numbered movie: each frame's number drawn in as the emulated box's moving input draws it, a tone per channel,
// optionally a timecode; encoded by FFmpeg.
#pragma once

#include <string>

namespace NumberedMovie {

struct MovieShape {
    int width = 720;
    int height = 486;
    int rateNumerator = 30000;
    int rateDenominator = 1001;
    int frames = 120;
    int channels = 16;
    // "prores" (422, 10-bit), "2vuy" (uncompressed 8-bit), "hevc" (with B-frames) or "mpeg2" (intra frames only)
    std::string codec = "prores";
    std::string timecode;           // hh:mm:ss:ff (hh:mm:ss;ff drop-frame) of the first frame; empty for none
};

// What makes the shape unusable, naming the value ("--timecode 25:00:00:00: ..."); empty when it can be made.
std::string shapeError(const MovieShape& shape);
// Writes the movie to `path`; false with a reason when FFmpeg refused it or the shape is unusable.
bool makeMovie(const MovieShape& shape, const std::string& path, std::string& error);

}  // namespace NumberedMovie
