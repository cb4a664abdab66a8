/*
 * Picks a display mode index for a sequence by scanning the list for an exact size and the closest
 * rate and pixel aspect. A first scan also demands that the mode's name fit the sequence's field
 * type; if it finds nothing, a second scan ignores that kind. With dynamic playback the whole
 * search runs at half width first and then at full width.
 */
#include "DisplayModeChoice.h"

#include <cmath>
#include <cstring>

namespace {

bool named(const SDisplayModeVelnorSDK& mode, const char* text)
{
    return strstr(mode.name, text) != nullptr;
}

// 1 NTSC or DV, 2 progressive, 3 PsF or RED, 0 interlaced.
int kindOf(const SDisplayModeVelnorSDK& mode)
{
    if (named(mode, "NTSC") || named(mode, "DV"))
        return 1;
    // The trailing space matters: "1080p 25" matches and "1080p" does not. Names holding NTSC or
    // DV were already settled above.
    if (named(mode, "p "))
        return 2;
    if (named(mode, "PsF") || named(mode, "RED"))
        return 3;
    return 0;
}

bool kindFitsFields(int kind, uint32_t fieldType)
{
    switch (fieldType) {
    case 0:
        return kind == 2 || kind == 3;
    case 1:
        return kind == 0;
    case 2:
        return kind == 1;
    default:
        return false;
    }
}

// One scan from the last mode down; -1 when none fits.
int scan(const std::vector<SDisplayModeVelnorSDK>& modes, const SequenceFormat& sequence, int32_t width, bool byName)
{
    float aspect = float(sequence.pixelAspectNum) / float(sequence.pixelAspectDen ? sequence.pixelAspectDen : 1);
    // A 720x480 sequence is looked up among the 486-line modes.
    int32_t height = (sequence.width == 720 && sequence.height == 480) ? 486 : sequence.height;
    if (width > 720) {
        // Wide sequences are compared in square pixels: 1440 with an aspect of 4/3 becomes 1920
        // with an aspect of 1.
        width = int32_t(float(width) * aspect);
        aspect = 1.0f;
    }
    // These starting values are also limits: a mode more than 5 frames per second away is not
    // accepted.
    float bestRate = 5.0f, bestAspect = 5.0f;
    bool preferred = false;
    int best = -1;
    for (int i = int(modes.size()) - 1; i >= 0; --i) {
        const SDisplayModeVelnorSDK& mode = modes[size_t(i)];
        if (int32_t(mode.width) != width || int32_t(mode.height) != height || mode.flag != 0)
            continue;
        float rateDifference = std::fabs(float(mode.refreshRate) - sequence.frameRate);
        float aspectDifference = std::fabs(aspectRatioFromMode(mode) - aspect);
        // A candidate may be no worse than the current best in rate and in aspect. On a full tie
        // it replaces the best, so the lower index wins.
        if (rateDifference > bestRate || aspectDifference > bestAspect)
            continue;
        if (width == 720 && height == 576 && sequence.fieldType == 2 && !named(mode, "DV PAL"))
            continue;
        if (byName) {
            int kind = kindOf(mode);
            if (!kindFitsFields(kind, sequence.fieldType))
                continue;
            if (kind == 3)
                preferred = true;
            else if (preferred && rateDifference == bestRate && aspectDifference == bestAspect)
                continue;
        }
        best = i;
        bestRate = rateDifference;
        bestAspect = aspectDifference;
    }
    return best;
}

int choose(const std::vector<SDisplayModeVelnorSDK>& modes, const SequenceFormat& sequence, int32_t width)
{
    int found = scan(modes, sequence, width, true);
    return found >= 0 ? found : scan(modes, sequence, width, false);
}

}  // namespace

float aspectRatioFromMode(const SDisplayModeVelnorSDK& mode)
{
    bool wide = named(mode, "16:9");
    if (mode.width == 720 && mode.height == 576)
        return wide ? 1.4587f : 1.094f;
    if (mode.width == 720 && mode.height == 486)
        return wide ? 1.2121f : 0.9091f;
    if (mode.width == 720)
        return 1.0f;
    // Integer division keeps three decimals of the ratio, so 2048x1024 gives 2000. The height test
    // comes first to avoid dividing by zero.
    return (mode.height && mode.width * 1000 / mode.height == 2000 && wide) ? 0.8889f : 1.0f;
}

uint32_t chooseDisplayMode(const std::vector<SDisplayModeVelnorSDK>& modes, const SequenceFormat& sequence)
{
    int found = choose(modes, sequence, sequence.dynamicPlayback ? sequence.width / 2 : sequence.width);
    // Dynamic playback halves the width the host renders at, which no mode has: the sequence's own width decides.
    if (found < 0 && sequence.dynamicPlayback)
        found = choose(modes, sequence, sequence.width);
    // Index 0 is also the answer for an empty list, so the result does not prove that a mode fits.
    return found < 0 ? 0 : uint32_t(found);
}
