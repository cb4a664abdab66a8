// Video standards, pixel formats and line sizes shared by every kernel component that touches video.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// The index is the key shared with user space: the order never changes.
enum VideoStandardEnum : uint32_t {
    kVideoStandardNTSC = 0,
    kVideoStandardPAL = 1,
    kVideoStandardDVPAL = 2,
    kVideoStandard720p50 = 3,
    kVideoStandard720p5994 = 4,
    kVideoStandard1080i50 = 5,
    kVideoStandard1080i5994 = 6,
    kVideoStandard1080PsF2398 = 7,
    kVideoStandard1080PsF25 = 8,
    kVideoStandard1080PsF2997 = 9,
    kVideoStandard486p2398 = 10,
    kVideoStandard576p50 = 11,
    kVideoStandard486p5994 = 12,
    kVideoStandardNTSC16x9 = 13,
    kVideoStandardPAL16x9 = 14,
    kVideoStandardDVPAL16x9 = 15,
    kVideoStandard486p2398_16x9 = 16,
    kVideoStandard576p50_16x9 = 17,
    kVideoStandard486p5994_16x9 = 18,
    kVideoStandard720p2398 = 19,
    kVideoStandard720p25 = 20,
    kVideoStandard720p2997 = 21,
    kVideoStandard576p25 = 22,
    kVideoStandard486p2997 = 23,
    kVideoStandard576p25_16x9 = 24,
    kVideoStandard486p2997_16x9 = 25,
    kVideoStandard2K2x1_2398 = 26,
    kVideoStandard2K16x9_2398 = 27,
    kVideoStandard1K2x1_2398 = 28,
    kVideoStandard1K16x9_2398 = 29,
    kVideoStandard2K2x1_25 = 30,
    kVideoStandard2K16x9_25 = 31,
    kVideoStandard1K2x1_25 = 32,
    kVideoStandard1K16x9_25 = 33,
    kVideoStandard1080p2398 = 34,
    kVideoStandard1080p25 = 35,
    kVideoStandard1080p2997 = 36,
    kVideoStandard1080p24 = 37,
    kVideoStandard1080p30 = 38,
    kVideoStandardNone = 40,
};

constexpr size_t kNumberOfVideoStandards = 39;

// Pixel packings. 0 and 2 share a geometry (2-pixel groups of 4 bytes) but are distinct packings; so are the
// two 10-bit ones (1: 16-pixel groups of 40 bytes, 3: 6-pixel groups of 16 bytes).
enum VideoFormatEnum : uint32_t {
    kVideoFormatYUV8BitA = 0,
    kVideoFormatYUV10BitA = 1,
    kVideoFormatYUV8BitB = 2,
    kVideoFormatYUV10BitB = 3,
    kVideoFormatRGB = 4,
    kVideoFormatNone = 6,
};

constexpr size_t kNumberOfVideoFormats = 5;

struct ResolutionInfo {
    uint32_t width;
    uint32_t height;
    uint32_t rateNumerator;
    uint32_t rateDenominator;
    uint8_t isFractionalRate;
    uint8_t isInterlaced;
    uint8_t isSegmentedFrame;
    uint8_t isHighDefinition;
    uint32_t isUpperFieldFirst;
    uint32_t aspectRatio;  // 0 = 4:3, 1 = 16:9, 2 = 2:1
};

// Crosses the kernel boundary unchanged (video output and video input user clients).
struct VideoMode {
    VideoStandardEnum standard;
    VideoFormatEnum format;
};

static_assert(sizeof(VideoMode) == 8);
static_assert(offsetof(VideoMode, standard) == 0 && offsetof(VideoMode, format) == 4);

extern const ResolutionInfo g_ResolutionInfoArray[kNumberOfVideoStandards];
// In the header, so that user space (the playback SDK) has it without the kernel extension's code.
inline constexpr VideoMode g_invalidVideoMode = {kVideoStandardNone, kVideoFormatNone};

extern const uint32_t g_widthGranularityInPixels[kNumberOfVideoFormats];
extern const uint32_t g_widthToBytesNumerator[kNumberOfVideoFormats];
extern const uint32_t g_widthToBytesDenominator[kNumberOfVideoFormats];

// No range check: callers pass 0 to 38 and test for kVideoStandardNone before they ask.
const ResolutionInfo* GetResolutionInformation(VideoStandardEnum standard);
uint32_t MinimumWidth(uint32_t width, VideoFormatEnum format);
uint32_t BytesPerLine(uint32_t width, VideoFormatEnum format);

}  // namespace com_velnor_kdt_DriverHelpers
