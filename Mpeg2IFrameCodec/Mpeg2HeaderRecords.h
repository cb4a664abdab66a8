// Plain records of the MPEG-2 headers written by the encoder and read by the decoder, and the bit writer's
// state with its block descriptor.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Bit writer state. The accumulator holds the pending bits, the most recent in bit 0; memory is written
// only in whole big-endian 8-byte words, never at or beyond pucEnd.
struct SHuffWsp {
    uint64_t ullAccumulator;
    uint8_t* pucWrite;   // where the next full 8-byte word goes
    uint8_t* pucStart;   // first byte of the current block
    uint8_t* pucEnd;     // first byte the writer must not store
    uint32_t ulBitCount; // pending bits, 0..63
    uint32_t ulAlign;    // 1: the current block must begin at a byte boundary when it is copied
    uint32_t ulByteOrder;// 0: most significant bit first (MPEG-2); 1: least significant bit first
};

// One finished block of bits. The start pointer is pointer-sized (it was one 32-bit word).
struct SHuffBlock {
    const uint8_t* pucStart;  // at an 8-byte boundary
    uint32_t ulWord;          // copied from the macroblock workspace when the block is closed
    uint32_t ulBits;          // bits 0..23 length, 24..27 align flag (kind), 28..31 byte order
};
constexpr uint32_t kHuffBlockLengthMask = 0x00FFFFFF;
constexpr uint32_t kHuffBlockKindShift = 24;
constexpr uint32_t kHuffBlockOrderShift = 28;
constexpr uint32_t kHuffBlockKindSliceStart = 1;
inline uint32_t HuffBlockLength(const SHuffBlock& block) { return block.ulBits & kHuffBlockLengthMask; }
inline uint32_t HuffBlockKind(const SHuffBlock& block) { return (block.ulBits >> kHuffBlockKindShift) & 15; }

struct SMpeg2SeqHeader {
    uint32_t horizontalSize;
    uint32_t verticalSize;
    uint32_t aspectRatio;
    uint32_t frameRateCode;   // the library's code before Mpeg2SetProfile, the MPEG-2 code after it
    uint32_t bitRate;         // bits per second
    uint32_t vbvBufferSize;
    uint32_t constrainedParameters;
    uint32_t tableScale;      // 1: the intra matrix is held at four times its weight
    uint32_t loadIntraMatrix;
    const uint8_t* intraMatrix;    // 64 bytes, natural order
    uint32_t loadNonIntraMatrix;
    const uint8_t* nonIntraMatrix;
};

struct SMpeg2SeqExt {
    uint32_t profile;
    uint32_t level;
    uint32_t progressiveSequence;
    uint32_t chromaFormat;
    uint32_t horizontalSize;
    uint32_t verticalSize;
    uint32_t bitRate;
    uint32_t vbvBufferSize;
    uint32_t lowDelay;
};

struct SMpeg2SeqDispExt {
    uint32_t colourDescription;
    uint32_t videoFormat;
    uint32_t colourPrimaries;
    uint32_t transferCharacteristics;
    uint32_t matrixCoefficients;
    uint32_t displayHorizontalSize;
    uint32_t displayVerticalSize;
};

struct SMpeg2GopHeader {
    uint32_t hours;
    uint32_t minutes;
    uint32_t seconds;
    uint32_t pictures;
    uint32_t closedGop;
};

struct SMpeg2PicHeader {
    uint32_t temporalReference;
    uint32_t pictureCodingType;
    uint32_t vbvDelay;
};

struct SMpeg2PicCodExt {
    uint32_t fCode[2][2];
    uint32_t intraDcPrecision;
    uint32_t pictureStructure;
    uint32_t topFieldFirst;
    uint32_t framePredFrameDct;
    uint32_t qScaleType;
    uint32_t intraVlcFormat;
    uint32_t alternateScan;
    uint32_t repeatFirstField;
    uint32_t chroma420Type;
    uint32_t progressiveFrame;
    uint32_t concealmentMotionVectors;
};

// Matrices of a quant_matrix_extension, in the stream's (zigzag) order.
struct SMpeg2QuantExt {
    uint32_t loadIntraMatrix;
    uint8_t intraMatrix[64];
    uint32_t loadNonIntraMatrix;
    uint8_t nonIntraMatrix[64];
    uint32_t loadChromaIntraMatrix;
    uint8_t chromaIntraMatrix[64];
    uint32_t loadChromaNonIntraMatrix;
    uint8_t chromaNonIntraMatrix[64];
};

struct SMpeg2UserData {
    uint32_t payloadLength;
    uint32_t skip;
    uint32_t fill;          // 1: the payload is payloadLength bytes of 0x55
    uint32_t identifier;
    uint32_t payloadOffset; // written by the writer: byte offset of the payload from the block start
    const uint8_t* payload;
};

} // namespace com_velnor_kdt_SDK
