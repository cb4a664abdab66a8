// Reading side of the MPEG-2 intra bitstream: start-code scans, header parsers and the intra macroblock decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace com_velnor_kdt_SDK {

// Bounds-checked reader for the header part: bits past the end read as zero and mark the reader overrun.
struct SMpeg2HeaderReader {
    const uint8_t* data;
    size_t size;
    size_t bitPosition;
    bool overrun;
};

// Slice index, alpha index: the row sizes in bytes a user data record lists.
struct SMpeg2RowIndex {
    static constexpr uint32_t kMaxEntries = 132; // 2048 lines, one entry for the header part, slack
    uint32_t entries[kMaxEntries];
    uint32_t count;
};

// What the decoder takes from the header part of one frame.
struct SMpeg2FrameHeaders {
    // sequence_header
    bool haveSequenceHeader;
    uint32_t horizontalSize;
    uint32_t verticalSize;
    uint32_t aspectRatio;
    uint32_t frameRateCode;
    uint32_t bitRate;           // bit_rate_value x 400
    bool haveIntraMatrix;       // from the sequence header or a quant matrix extension
    uint8_t intraMatrix[64];    // natural order
    // sequence_extension
    bool haveSequenceExtension;
    uint32_t profileAndLevel;
    uint32_t progressiveSequence;
    uint32_t chromaFormat;
    uint32_t horizontalSizeExtension;
    uint32_t verticalSizeExtension;
    // picture_header
    bool havePictureHeader;
    uint32_t pictureCodingType;
    // picture_coding_extension
    bool havePictureCodingExtension;
    uint32_t intraDcPrecision;
    uint32_t pictureStructure;
    uint32_t framePredFrameDct;
    uint32_t concealmentMotionVectors;
    uint32_t qScaleType;
    uint32_t intraVlcFormat;
    uint32_t alternateScan;
    uint32_t progressiveFrame;
    // user data
    bool haveSliceIndex;        // 0x4A4E3319 (3-byte entries) or 0x4A4E3316 (2-byte entries)
    SMpeg2RowIndex sliceIndex;
    bool haveAlphaIndex;        // 0x4A4E3320
    SMpeg2RowIndex alphaIndex;
    bool haveMacroblockWords;   // 0x4A4E3317: per-macroblock words this library cannot decode
    uint32_t firstSliceOffset;  // where the picture data begins
};

// One plane's macroblock decoder state (picture or alpha), owned by one worker.
struct alignas(16) SMpeg2HuffDecWsp {
    alignas(16) int16_t coefficients[8][64];   // natural order; the inverse transform clears what it reads

    // Input of the current row: `rowSize` bytes from `rowBase`, read up to `position`, with a 64-bit window
    // of `bitCount` unread bits, left-aligned; bytes past the row read as zero.
    const uint8_t* rowBase;
    size_t rowSize;
    size_t position;
    uint64_t window;
    int32_t bitCount;

    // Per picture
    struct {
        uint8_t shift;       // pre-scale of the inverse transform
        uint8_t position;    // natural position
    } scan[64];
    uint32_t dcShift;            // preScale[0] + 3 - intra_dc_precision
    bool dctTypePresent;         // frame picture without frame_pred_frame_dct
    uint32_t qScaleType;
    uint8_t slicePrefix;         // third byte of a slice start: 1 (picture) or 2 (alpha marker)

    // Per row
    uint32_t rowByte;            // slice_vertical_position expected for this row
    uint32_t macroblockCount;    // macroblocks decoded in the row
    uint32_t quantiserScaleCode;
    int32_t dcPredictor[3];      // Y, Cb, Cr, relative to the reset value
    bool error;

    // Per macroblock, for the inverse transform
    uint32_t quantScale;
    uint32_t dctType;
    uint8_t* selector;           // one kernel index per block
};

class CHuffmanDecode {
public:
    // ----- header part
    static uint32_t GetBits(SMpeg2HeaderReader* reader, int n);

    // Start codes of the header part, up to and including the first slice start code (value 0x01), at most
    // *count of them: the first as its offset, every further one as its distance from the previous one.
    static int ScanStartCode(const uint8_t* buffer, uint32_t length, uint32_t* offsets, uint32_t* count);
    // The first slice start code of each row (00 00 01 N for N = 1, 2, ... in turn): the first as its offset,
    // each further one as its distance from the previous find; at most *count, the number found on return.
    static int ScanStartSlice(const uint8_t* buffer, uint32_t length, uint32_t* sizes, uint32_t* count);

    // Each reads its start code first; `reader` is positioned at it.
    static void Mpeg2SeqHeader(SMpeg2FrameHeaders* headers, SMpeg2HeaderReader* reader);
    static void Mpeg2SeqExtension(SMpeg2FrameHeaders* headers, SMpeg2HeaderReader* reader);
    static void Mpeg2QuantExtension(SMpeg2FrameHeaders* headers, SMpeg2HeaderReader* reader);
    static void Mpeg2PictureHEader(SMpeg2FrameHeaders* headers, SMpeg2HeaderReader* reader);
    static void Mpeg2PicCodExtension(SMpeg2FrameHeaders* headers, SMpeg2HeaderReader* reader);
    // A slice or alpha index with `entryBytes`-byte entries over `payloadLength` bytes after the identifier.
    static void Mpeg2UserData(SMpeg2RowIndex* index, SMpeg2HeaderReader* reader, uint32_t payloadLength,
                              uint32_t entryBytes);

    // ----- macroblock layer
    static int AllocateWSpace(SMpeg2HuffDecWsp** workspace);
    static int ReleaseWSpace(SMpeg2HuffDecWsp* workspace);
    // Per picture: scan order with the transform's pre-scales, DC shift, picture mode, quantiser scale type.
    static int SetScaleTable(SMpeg2HuffDecWsp* ws, const uint8_t* preScale, bool alternateScan, uint32_t qScaleType);
    static void SetPicture(SMpeg2HuffDecWsp* ws, const SMpeg2FrameHeaders& headers, const uint8_t* preScale,
                           bool alpha);
    // Per row: the row's bytes and its index (0-based).
    static void BeginRow(SMpeg2HuffDecWsp* ws, const uint8_t* rowStart, const uint8_t* rowEnd, uint32_t row);

    // One picture macroblock (4 luma + 4 chroma blocks) or one alpha macroblock (4 blocks) into the
    // coefficient area; false (and the error flag) for a code error, a row that runs out of bytes, or a
    // macroblock this decoder does not take (skipped, out of order, non-intra).
    static bool Mpeg2Huff_I_Decoding(SMpeg2HuffDecWsp* ws);
    static bool Mpeg2Huff_I_Alpha_Decoding(SMpeg2HuffDecWsp* ws);
};

} // namespace com_velnor_kdt_SDK
