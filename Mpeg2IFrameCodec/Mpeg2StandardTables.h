// Tables of ISO/IEC 13818-2 used by both the encoder and the decoder: scan orders, the default intra
// quantiser matrix, the non-linear quantiser scale and the variable-length codes of an intra picture.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// A variable-length code: `length` bits, the first sent being bit length - 1 of `code`.
struct SMpeg2VlcCode {
    uint32_t code;
    uint32_t length;
};

// One entry of Table B.15 (intra_vlc_format 1), without the sign bit that follows it in the stream.
struct SMpeg2RunLevelCode {
    uint8_t run;
    uint8_t level;
    SMpeg2VlcCode vlc;
};

// Natural (row-major) position of scan position i: Figure 7-2 (zigzag) and Figure 7-3 (alternate).
inline constexpr uint8_t g_mpeg2ZigZagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

inline constexpr uint8_t g_mpeg2AlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Default intra quantiser matrix (6.3.11), natural order.
extern const uint8_t g_mpeg2DefaultIntraMatrix[64];
// quantiser_scale of quantiser_scale_code 0..31 with q_scale_type 1 (Table 7-6); entry 0 is not a code.
extern const uint8_t g_mpeg2NonLinearQuantiserScale[32];

// Table B.1: macroblock_address_increment 1..33 at index increment - 1, and macroblock_escape.
extern const SMpeg2VlcCode g_mpeg2AddressIncrementCodes[33];
constexpr SMpeg2VlcCode kMpeg2MacroblockEscape{0x008, 11};

// Table B.2 for I pictures.
constexpr SMpeg2VlcCode kMpeg2MacroblockTypeIntra{0x1, 1};
constexpr SMpeg2VlcCode kMpeg2MacroblockTypeIntraQuant{0x1, 2};

// Tables B.12 and B.13: dct_dc_size_luminance and dct_dc_size_chrominance for sizes 0..11.
extern const SMpeg2VlcCode g_mpeg2LumaDcSizeCodes[12];
extern const SMpeg2VlcCode g_mpeg2ChromaDcSizeCodes[12];

// Table B.15: the 111 run-level pairs, end_of_block and escape.
constexpr uint32_t kMpeg2IntraVlcPairCount = 111;
extern const SMpeg2RunLevelCode g_mpeg2IntraVlcTable[kMpeg2IntraVlcPairCount];
constexpr SMpeg2VlcCode kMpeg2IntraEndOfBlock{0x6, 4};
constexpr SMpeg2VlcCode kMpeg2IntraEscape{0x1, 6};
constexpr uint32_t kMpeg2EscapeRunBits = 6;
constexpr uint32_t kMpeg2EscapeLevelBits = 12;
constexpr int32_t kMpeg2MaxEscapeLevel = 2047;

} // namespace com_velnor_kdt_SDK
