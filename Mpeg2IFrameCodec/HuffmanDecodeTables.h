// Decode tables of the MPEG-2 intra VLCs (ISO/IEC 13818-2 Tables B.1, B.12, B.13 and B.15), built at load time.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Table B.15 (intra_vlc_format 1) lookup: the first table is indexed by the next 10 bits; codes that begin with
// six zero bits continue in the second table, indexed by the 11 bits that follow those six.
struct SAcEntry {
    int16_t level;   // signed: the sign bit is part of `length`
    uint8_t run;     // 0..63, or one of the markers below
    uint8_t length;  // bits consumed, sign included
};

constexpr uint8_t kAcEndOfBlock = 64;
constexpr uint8_t kAcEscape = 65;
constexpr uint8_t kAcInvalid = 66;
constexpr uint8_t kAcLongCode = 67;
constexpr int kAcFirstBits = 10;
constexpr int kAcLongPrefix = 6;
constexpr int kAcSecondBits = 11;

// dct_dc_size lookup: luminance on the next 9 bits, chrominance on the next 10.
struct SDcSizeEntry {
    uint8_t size;
    uint8_t length;
};
constexpr int kDcLumaBits = 9;
constexpr int kDcChromaBits = 10;

// macroblock_address_increment lookup on the next 11 bits; `increment` 0 marks an invalid code.
struct SMbaEntry {
    uint8_t increment;   // 1..33, or kMbaEscape
    uint8_t length;
};
constexpr uint8_t kMbaEscape = 34;
constexpr int kMbaBits = 11;

struct SMpeg2DecodeTables {
    SAcEntry acFirst[1 << kAcFirstBits];
    SAcEntry acSecond[1 << kAcSecondBits];
    SDcSizeEntry dcLuma[1 << kDcLumaBits];
    SDcSizeEntry dcChroma[1 << kDcChromaBits];
    SMbaEntry mba[1 << kMbaBits];
    uint64_t acPos[64];             // natural position p -> bit p (byte = row, bit in byte = column)
    uint8_t scaleQuantizer[2][32];  // quantiser scale by q_scale_type and quantiser_scale_code; 0: forbidden code
};

const SMpeg2DecodeTables& Mpeg2DecodeTables();

} // namespace com_velnor_kdt_SDK
