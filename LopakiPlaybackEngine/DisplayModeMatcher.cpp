/*
 * Picks a mode in two passes. The first keeps the modes of the movie's size and anamorphic kind at
 * the smallest rate distance, noting SD modes by rate along the way. The second walks the kept
 * ones in list order and decides by the scan type in their names and, for 576 lines, the field
 * order. The noted SD modes serve when nothing was kept.
 */
#include "DisplayModeMatcher.h"

#include <cmath>
#include <map>

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

struct Fallbacks
{
    int32_t rate29 = -1;
    int32_t rate25 = -1;
    int32_t rate23 = -1;

    void note(const DisplayModeCandidate& mode, int32_t index)
    {
        // The rate is cut to a whole number, so 29.97 counts as 29 and 23.98 as 23, while a true
        // 30 or 24 is not noted.
        const int rate = int(mode.refreshRate);
        if (rate29 < 0 && mode.width == 720 && mode.height == 486 && rate == 29)
            rate29 = index;
        else if (rate25 < 0 && mode.width == 720 && mode.height == 576 && rate == 25)
            rate25 = index;
        else if (rate23 < 0 && mode.width == 720 && mode.height == 486 && rate == 23)
            rate23 = index;
    }
};

int32_t fallback(const MovieFormat& movie, const Fallbacks& fallbacks, int32_t* width, int32_t* height)
{
    if (movie.width > 719)
        return -1;
    switch (int(movie.frameRate)) {
    case 29:
    case 30: *width = 720; *height = 480; return fallbacks.rate29;
    case 25: *width = 720; *height = 576; return fallbacks.rate25;
    case 23:
    case 24: *width = 720; *height = 480; return fallbacks.rate23;
    default: return -1;
    }
}

} // namespace

int32_t DisplayModeMatcher::scanMode(const std::string& name)
{
    // The order of the tests matters: a name with both "NTSC" and "p " gives 1.
    if (contains(name, "NTSC") || contains(name, "DV"))
        return 1;
    if (contains(name, "p "))
        return 2;
    if (contains(name, "PsF") || contains(name, "RED"))
        return 3;
    return 0;
}

int32_t DisplayModeMatcher::match(const MovieFormat& movie, const std::vector<DisplayModeCandidate>& modes,
                                  int32_t* width, int32_t* height)
{
    const int32_t movieHeight = movie.width == 720 && movie.height == 480 ? 486 : movie.height;
    double bestDistance = 1000.0;
    int32_t result = -1;
    Fallbacks fallbacks;
    std::map<int32_t, std::pair<const DisplayModeCandidate*, double>> candidates;
    for (size_t i = 0; i < modes.size(); ++i) {
        const DisplayModeCandidate& mode = modes[i];
        const int32_t index = int32_t(i);
        fallbacks.note(mode, index);
        const double distance = std::fabs(mode.refreshRate - movie.frameRate);
        if (int64_t(mode.width) != movie.width || int64_t(mode.height) != movieHeight || mode.flag != 0 ||
            distance > bestDistance || contains(mode.name, "16:9") != movie.isSdAnamorphic)
            continue;
        *width = movie.width;
        *height = movieHeight;
        // The kept modes share one distance, so the first speaks for them: for a 25 fps movie, a
        // 24 Hz mode (distance 1) is dropped once a 25 Hz mode (distance 0) comes.
        if (!candidates.empty() && candidates.begin()->second.second > distance)
            candidates.clear();
        candidates[index] = {&mode, distance};
        result = index;
        bestDistance = distance;
    }
    for (const auto& [index, entry] : candidates) {
        const std::string& name = entry.first->name;
        const int32_t scan = scanMode(name);
        if (movie.isInterlaced && scan <= 1) {
            // With 576 lines, a top-field-first movie takes a mode without "DV" and a
            // bottom-field-first one a mode with it; other heights take the first that gets here.
            const bool taken = movie.height != 576 || (movie.isFirstFieldTop != contains(name, "DV"));
            if (taken) {
                result = index;
                *width = int32_t(entry.first->width);
                *height = int32_t(entry.first->height);
                break;
            }
            continue;
        }
        // For an interlaced movie the search goes on, so a later interlaced mode can still replace
        // this one; for a progressive movie the last mode wins unless a segmented one ends the
        // search.
        result = index;
        *width = int32_t(entry.first->width);
        *height = int32_t(entry.first->height);
        if (!movie.isInterlaced && scan == 3)
            break;
    }
    if (result != -1)
        return result;
    return fallback(movie, fallbacks, width, height);
}
