// Constants of the library's MPEG-2 intra frames shared by the encoder and the decoder: start codes,
// user data identifiers, frame-rate tables and the picture layout of every coded resolution.
#pragma once

#include "KvCodecTypes.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

constexpr uint32_t kMpeg2PictureStartCode = 0x00000100;
constexpr uint32_t kMpeg2SliceStartCodeFirst = 0x00000101; // + macroblock row
constexpr uint32_t kMpeg2SliceStartCodeLast = 0x000001AF;
constexpr uint32_t kMpeg2UserDataStartCode = 0x000001B2;
constexpr uint32_t kMpeg2SequenceHeaderCode = 0x000001B3;
constexpr uint32_t kMpeg2ExtensionStartCode = 0x000001B5;
constexpr uint32_t kMpeg2GroupStartCode = 0x000001B8;
constexpr uint32_t kMpeg2AlphaSliceMarkerFirst = 0x00000201; // + macroblock row; not an MPEG-2 start code
constexpr uint32_t kMpeg2AlphaMarkerOffset = kMpeg2AlphaSliceMarkerFirst - kMpeg2SliceStartCodeFirst;

constexpr uint32_t kMpeg2SequenceExtensionId = 1;
constexpr uint32_t kMpeg2SequenceDisplayExtensionId = 2;
constexpr uint32_t kMpeg2QuantMatrixExtensionId = 3;
constexpr uint32_t kMpeg2PictureCodingExtensionId = 8;

constexpr uint32_t kUserDataSliceIndexOld = 0x4A4E3316;  // read by the decoder: 2-byte entries
constexpr uint32_t kUserDataMacroblockWords = 0x4A4E3317;
constexpr uint32_t kUserDataSliceIndexWide = 0x4A4E3318;
constexpr uint32_t kUserDataSliceIndex = 0x4A4E3319;     // 3-byte entries: header part, then every row
constexpr uint32_t kUserDataAlphaIndex = 0x4A4E3320;     // 2-byte entries: every alpha row
constexpr uint32_t kUserDataCaptions = 0x47413934;       // "GA94"
constexpr uint32_t kCaptionPayloadBytes = 9;
constexpr uint8_t kIndexFillByte = 0x55;

constexpr uint32_t kProfileLevel422Main = 0x85;
constexpr uint32_t kProfileLevel422High = 0x82;
constexpr uint32_t kVbvSizeMainLevel = 576;
constexpr uint32_t kVbvSizeHighLevel = 2880;
constexpr uint32_t kAspect4x3 = 2;
constexpr uint32_t kAspect16x9 = 3;

constexpr uint32_t kMacroblocksPerSegment = 5;
constexpr uint32_t kSlicesPerRow = 5; // outside D10
constexpr uint32_t kMaxMacroblockRows = 68;

// Whole frames per second for the byte budget, by the library's frame-rate code 0..8.
constexpr uint32_t aiFrameRateConversion[9] = {1, 24, 24, 25, 30, 30, 50, 60, 60};
// MPEG-2 frame_rate_code written for each library code.
constexpr uint32_t EKvFrameRateConv[9] = {0, 2, 1, 3, 5, 4, 6, 8, 7};
// vbv_delay by MPEG-2 frame_rate_code: 90 000 divided by the rate.
constexpr uint32_t EKvVBVDelay[9] = {0, 3754, 3750, 3600, 3003, 3000, 1800, 1502, 1500};
constexpr uint32_t kFrameRateCodeCount = 9;

// The coded picture of one EKvcResolution.
struct SMpeg2ResolutionLayout {
    uint32_t width;       // horizontal_size_value
    uint32_t height;      // vertical_size_value (the picture's own lines)
    uint32_t rows;        // macroblock rows R (height rounded up to 16)
    uint32_t segments;    // segments of 5 macroblocks per row S (also the macroblocks per slice)
    uint32_t profileLevel;
    uint32_t defaultAspect;
};

// The layout of a resolution that has a header profile, or null (11, 12, 13 and values above 15).
const SMpeg2ResolutionLayout* Mpeg2ResolutionLayout(uint32_t resolution);

inline uint32_t SliceIndexPayloadBytes(uint32_t rows) { return 3 * rows + 4; }
inline uint32_t AlphaIndexPayloadBytes(uint32_t rows) { return 2 * rows + 4; }

} // namespace com_velnor_kdt_SDK
