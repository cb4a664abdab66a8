// stCompInfo: the encoder's frame record, filled by the scheduler and read by every worker and the rate control.
#pragma once

#include "CompressionTrackStore.h"
#include "KvCodecTypes.h"
#include "Mpeg2HeaderRecords.h"

#include <atomic>
#include <cstdint>

namespace com_velnor_kdt_SDK {

constexpr uint32_t kMaxRowsPerFrame = 68;
constexpr uint32_t kMaxMacroblocksPerFrame = kMaxRowsPerFrame * 120;
constexpr uint32_t kRecordTableEntries = kMaxMacroblocksPerFrame + 1; // the header piece, then every macroblock

struct stCompInfo {
    const uint8_t* pucSource;       // top-left pixel of the picture to code
    uint8_t* pucDestination;
    uint32_t ulDestinationCapacity; // bytes the destination holds
    uint32_t ulProduced;            // bytes of the stitched frame
    uint32_t ulFrameCoding;         // 1: whole frames
    uint32_t ulRows;                // macroblock rows
    uint32_t ulAlpha;               // the source carries alpha (format 6)
    uint32_t ulCaption;             // captions user data is written (the opposite of ulAlpha)
    EKvcResolution eCoded;
    EKvcResolution eSource;
    EKvPolarity ePolarity;          // of the source
    uint32_t ulScanIndex;           // 0 zigzag, 1 alternate
    uint32_t ulDcPrecisionIndex;    // intra_dc_precision
    uint32_t ulDcMultiplier;        // 8 << (3 - intra_dc_precision)
    uint32_t ulRoundingFlag;
    uint32_t ulDcShift;             // 7 - intra_dc_precision
    uint32_t ulProgressive;         // frame DCT for every macroblock
    uint32_t ulSourcePitch;
    uint32_t ulBytesPerPixel;       // 2, or 3 with alpha
    uint32_t ulActiveLines;         // source lines of the picture
    uint32_t ulSegmentBudget;       // bits
    int64_t lD10Cut;                // bytes taken off the D10 budget
    uint32_t ulMbPerSegment;
    uint32_t ulSegmentsPerRow;
    uint32_t ulFramesPerSecond;
    uint32_t ulBytesPerFrame;
    uint32_t ulProxy;
    uint32_t ulQuarter;
    uint32_t aulCaption[2];         // field 1 and field 2 caption words; all ones: none
    SKvMpeg2CompressionOptions options;
    const uint8_t* pucMatrix;       // the intra matrix chosen by the rate control
    uint32_t ulTableScale;
    CompressionTrackStore* pTracks;  // every track's macroblocks between its measuring and its coding
    std::atomic<uint32_t> ulTracksMeasured;
    std::atomic<uint32_t> ulBudgetsPlanned; // 1 once every track has its share of the frame's bits
    std::atomic<uint64_t> ulEstimatedAcBits; // of the tracks coded so far: their estimated and their real AC bits
    std::atomic<uint64_t> ulCodedAcBits;
    std::atomic<bool> bStreamBufferFull; // a worker ran out of stream buffer: the frame is cut there
    SHuffBlock* pPictureTable;      // entry 0 the headers, entry k + 1 the macroblock of raster index k
    SHuffBlock* pAlphaTable;
    uint32_t* pulPartStarts;        // kMaxRowsPerFrame + 2 entries: where each part of the stitch begins, then its end
    std::atomic<uint32_t> ulTracksDone;
    std::atomic<uint32_t> ulStitch;   // how the frame is stitched, once every track is coded
};
constexpr uint32_t kStitchUnplanned = 0;
constexpr uint32_t kStitchInParts = 1; // by the workers, a part each, then FinishParts
constexpr uint32_t kStitchWhole = 2;   // by MergeStream alone

} // namespace com_velnor_kdt_SDK
