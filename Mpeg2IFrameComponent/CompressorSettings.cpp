// The compressor's settings record and what a session's options make of it.
#include "CompressorSettings.h"

#include <algorithm>
#include <cstdio>

namespace Mpeg2IFrameComponent {

namespace {

// Supplies the starting settings record, validates one from outside, and derives from it or from a
// session's values the frame-rate code, the bit rate and a readable summary. The functions share
// only the constant tables here and keep no state, so they can be called in any order.
struct FrameRateRow {
    int wholeFramesPerSecond;
    uint32_t code;
};
// Keyed by the truncated rate, so 23.976 is found under 23 and 59.94 under 59.
constexpr FrameRateRow kFrameRates[] = {{23, 2}, {24, 1}, {25, 3}, {30, 4}, {50, 6}, {59, 8}, {60, 7}};
constexpr uint32_t kOtherFrameRateCode = 5;  // 29.97

struct BitRateRange {
    uint32_t compressionType;
    uint32_t lowest, highest;
};
constexpr BitRateRange kBitRates[] = {
    {kSdCompressionType, 10'000'000, 50'000'000},
    {kHdCompressionType, 50'000'000, 300'000'000},
};

const char* const kRoundingLines[] = {"\nRounding Type: MPEG-2 ISO", "\nRounding Type: Velnor Custom"};
const char* const kDcPrecisionLines[] = {"\nDC Precision: 8 bits", "\nDC Precision: 9 bits", "\nDC Precision: 10 bits",
    "\nDC Precision: 11 bits"};

}  // namespace

SKvMpeg2CompressionOptions constructionSettings()
{
    // Zeroes every field first, so those not set below, such as progressive, start at 0.
    SKvMpeg2CompressionOptions settings{};
    settings.size = sizeof settings;
    settings.scanMode = 1;
    settings.quantScaleMode = 1;
    settings.intraDcPrecision = 1;
    settings.compressionType = kHdCompressionType;
    return settings;
}

bool acceptable(const SKvMpeg2CompressionOptions& settings)
{
    // The size test comes first, so a record that declares another size is refused whatever its
    // other fields hold.
    return settings.size == sizeof settings && settings.scanMode >= 1 && settings.scanMode <= 2
        && settings.quantScaleMode >= 1 && settings.quantScaleMode <= 2 && settings.intraDcPrecision >= 1
        && settings.intraDcPrecision <= 4;
}

uint32_t frameRateCodeFor(Fixed expectedFrameRate)
{
    // Fixed keeps the integer part in its upper 16 bits: 29.97 gives 29, which has no row and
    // falls to code 5, as does any other unlisted rate such as 15.
    int whole = expectedFrameRate >> 16;
    for (const FrameRateRow& row : kFrameRates)
        if (row.wholeFramesPerSecond == whole)
            return row.code;
    return kOtherFrameRateCode;
}

uint32_t clampedBitRate(uint32_t compressionType, int64_t bitsPerSecond)
{
    // Any type other than SD takes the HD range.
    const BitRateRange& range = compressionType == kSdCompressionType ? kBitRates[0] : kBitRates[1];
    // Clamped while still 64 bits wide, so a negative or very large request is pinned before
    // narrowing: 8,000,000 for SD becomes 10,000,000, and 400,000,000 for HD becomes 300,000,000.
    return static_cast<uint32_t>(std::clamp<int64_t>(bitsPerSecond, range.lowest, range.highest));
}

std::string settingsText(const SKvMpeg2CompressionOptions& settings)
{
    char scan[64];
    snprintf(scan, sizeof scan, "Compress using the %s scan pattern", settings.scanMode == 1 ? "Zigzag" : "Alternate");
    std::string text = scan;
    // Settings count from 1 and the lines from 0: rounding 2 picks the second line, while 3 is
    // reported as unknown.
    text += settings.quantScaleMode - 1 < 2 ? kRoundingLines[settings.quantScaleMode - 1] : "\nRounding Type: Unknown";
    text += settings.intraDcPrecision - 1 < 4 ? kDcPrecisionLines[settings.intraDcPrecision - 1]
                                              : "\nDC Precision: Unknown";
    if (settings.progressive)
        text += "\nForce DCT frame";
    return text.substr(0, 254);  // with its terminating zero, at most 255 bytes
}

}  // namespace Mpeg2IFrameComponent
