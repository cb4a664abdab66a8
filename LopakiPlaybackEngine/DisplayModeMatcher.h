// Chooses the box's display mode for a movie: same size, nearest rate, the right scan type and field order, and
// anamorphic SD only for anamorphic movies, with SD fallbacks by rate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DisplayModeCandidate
{
    std::string name;
    uint32_t width = 0;
    uint32_t height = 0;
    double refreshRate = 0.0;
    uint32_t flag = 0;
};

struct MovieFormat
{
    double frameRate = 0.0;
    int32_t width = 0;
    int32_t height = 0;
    bool isSdAnamorphic = false;
    bool isInterlaced = false;
    bool isFirstFieldTop = true;
};

class DisplayModeMatcher
{
public:
    // 0 progressive, 1 interlaced ("NTSC", "DV"), 2 progressive ("p "), 3 segmented frames ("PsF", "RED").
    static int32_t scanMode(const std::string& name);
    // The index of the chosen mode, or -1; the output size is written where a mode or a fallback size was chosen.
    static int32_t match(const MovieFormat& movie, const std::vector<DisplayModeCandidate>& modes, int32_t* width,
                         int32_t* height);
};
