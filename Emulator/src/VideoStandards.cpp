// The table of video standards and their hardware codes, as the hardware documentation lists them.
#include "VideoStandards.h"

#include "Emulator/Signals.h"

namespace Emulator {

namespace {

// width, height, rate, interlaced, segmented, upper field first, high definition, genlock supported and code,
// write engine code; by standard number.
constexpr VideoStandard kStandards[kVideoStandardCount] = {
    {720, 486, 30000, 1001, true, false, false, false, true, 16, 16},     // 0 NTSC
    {720, 576, 25000, 1000, true, false, true, false, true, 17, 17},      // 1 PAL
    {720, 576, 25000, 1000, true, false, false, false, true, 17, 17},     // 2 DV PAL
    {1280, 720, 50000, 1000, false, false, true, true, true, 8, 8},       // 3 720p 50
    {1280, 720, 60000, 1001, false, false, true, true, true, 6, 6},       // 4 720p 59.94
    {1920, 1080, 25000, 1000, true, false, true, true, true, 3, 3},       // 5 1080i 50
    {1920, 1080, 30000, 1001, true, false, true, true, true, 5, 5},       // 6 1080i 59.94
    {1920, 1080, 24000, 1001, false, true, true, true, true, 1, 1},       // 7 1080PsF 23.98
    {1920, 1080, 25000, 1000, false, true, true, true, true, 3, 2},       // 8 1080PsF 25
    {1920, 1080, 30000, 1001, false, true, true, true, true, 5, 5},       // 9 1080PsF 29.97
    {720, 486, 24000, 1001, false, false, true, false, false, 18, 31},    // 10 486p 23.98
    {720, 576, 50000, 1000, false, false, true, false, false, 19, 19},    // 11 576p 50
    {720, 486, 60000, 1001, false, false, true, false, false, 18, 18},    // 12 486p 59.94
    {720, 486, 30000, 1001, true, false, false, false, true, 16, 16},     // 13 NTSC 16:9
    {720, 576, 25000, 1000, true, false, true, false, true, 17, 17},      // 14 PAL 16:9
    {720, 576, 25000, 1000, true, false, false, false, true, 17, 17},     // 15 DV PAL 16:9
    {720, 486, 24000, 1001, false, false, true, false, false, 18, 31},    // 16 486p 23.98 16:9
    {720, 576, 50000, 1000, false, false, true, false, false, 19, 19},    // 17 576p 50 16:9
    {720, 486, 60000, 1001, false, false, true, false, false, 18, 18},    // 18 486p 59.94 16:9
    {1280, 720, 24000, 1001, false, false, true, true, false, 6, 31},     // 19 720p 23.98
    {1280, 720, 25000, 1000, false, false, true, true, false, 8, 31},     // 20 720p 25
    {1280, 720, 30000, 1001, false, false, true, true, false, 6, 31},     // 21 720p 29.97
    {720, 576, 25000, 1000, false, false, true, false, false, 19, 31},    // 22 576p 25
    {720, 486, 30000, 1001, false, false, true, false, false, 18, 31},    // 23 486p 29.97
    {720, 576, 25000, 1000, false, false, true, false, false, 19, 31},    // 24 576p 25 16:9
    {720, 486, 30000, 1001, false, false, true, false, false, 18, 31},    // 25 486p 29.97 16:9
    {2048, 1024, 24000, 1001, false, false, true, true, false, 0, 31},    // 26 2K 2:1 23.98
    {2048, 1152, 24000, 1001, false, false, true, true, false, 0, 31},    // 27 2K 16:9 23.98
    {1024, 512, 24000, 1001, false, false, true, true, false, 0, 31},     // 28 1K 2:1 23.98
    {1024, 576, 24000, 1001, false, false, true, true, false, 0, 31},     // 29 1K 16:9 23.98
    {2048, 1024, 25000, 1000, false, false, true, true, false, 0, 31},    // 30 2K 2:1 25
    {2048, 1152, 25000, 1000, false, false, true, true, false, 0, 31},    // 31 2K 16:9 25
    {1024, 512, 25000, 1000, false, false, true, true, false, 0, 31},     // 32 1K 2:1 25
    {1024, 576, 25000, 1000, false, false, true, true, false, 0, 31},     // 33 1K 16:9 25
    {1920, 1080, 24000, 1001, false, false, true, true, true, 0, 0},      // 34 1080p 23.98
    {1920, 1080, 25000, 1000, false, false, true, true, true, 2, 2},      // 35 1080p 25
    {1920, 1080, 30000, 1001, false, false, true, true, true, 4, 4},      // 36 1080p 29.97
    {1920, 1080, 24000, 1000, false, false, true, true, true, 0, 0},      // 37 1080p 24
    {1920, 1080, 30000, 1000, false, false, true, true, true, 4, 4},      // 38 1080p 30
};

// Read engine standard codes: {code, the standard whose raster and timing it plays}. Standards that share a
// code share raster and timing (1080PsF 25 plays as 1080i 50, 1080p 24 as 1080p 23.98, ...).
constexpr struct {
    uint32_t code;
    int standard;
} kReadCodes[] = {{16, 0}, {17, 1}, {8, 3},   {6, 4},   {3, 5},  {5, 6},
                  {1, 7},  {19, 11}, {18, 12}, {0, 34}, {2, 35}, {4, 36}};

}  // namespace

std::optional<StandardRaster> standardRaster(int standard)
{
    if (!isVideoStandard(standard))
        return std::nullopt;
    const VideoStandard& s = videoStandard(standard);
    return StandardRaster{s.width, s.height, s.rateNumerator, s.rateDenominator, s.fieldBased(), s.upperFieldFirst};
}

bool isVideoStandard(int standard)
{
    return standard >= 0 && standard < kVideoStandardCount;
}

const VideoStandard& videoStandard(int standard)
{
    return kStandards[standard];
}

int outputStandardForCode(uint32_t code)
{
    for (const auto& entry : kReadCodes)
        if (entry.code == code)
            return entry.standard;
    return -1;
}

int packingFormat(uint32_t control)
{
    uint32_t family = (control >> 20) & 7;
    bool tenBit = control & (1u << 23);
    if (family == 7)
        return 4;
    return family <= 1 ? int(family * 2 + tenBit) : -1;
}

uint32_t ticksPerVsync(int standard)
{
    const VideoStandard& s = kStandards[standard];
    uint32_t ticksPerSecond = s.rateNumerator % 25000 == 0 ? 200 : 240;
    return ticksPerSecond * 1000 / (s.rateNumerator * s.vsyncsPerFrame());
}

}  // namespace Emulator
