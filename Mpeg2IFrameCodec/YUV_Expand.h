// SD/HD resamplers of packed 4:2:2 lines, the 1920-to-1440 squeeze, the 3:4 row expander and its staging copy.
#pragma once

#include "KvCodecTypes.h"
#include "YUV_Linear422.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// One band of one resampling job (one per worker). Lines are YUYV, or '2vuy' when ul2vuyOrder is 1.
struct alignas(16) SYuvSdHdWSpace {
    const uint8_t* pucSrc0;      // the frame, or its first field
    const uint8_t* pucSrc1;      // second field; null: one pass over pucSrc0 only
    uint8_t* pucDst0;            // the frame, or its first field
    uint8_t* pucDst1;            // second destination field (used when pucSrc1 is not null)
    uint32_t ulSrcWidth;         // pixels; the decoder's choice of routine reads it, the routines do not
    uint32_t ulSrcLines;         // source lines per field: the bottom edge of the up-converters
    uint32_t ulCount;            // source lines of this band, per field
    uint32_t ulStart;            // first source line of this band, per field
    uint32_t ulSrcPitch;         // bytes between source lines within a field
    uint32_t ulDstPitch;         // bytes between destination lines within a field
    uint32_t ulBitDepth;         // 8; 10 selects the 10-bit source reader of the SD-to-HD routines
    uint32_t ul2vuyOrder;        // 1: source and destination lines in '2vuy' order (Cb Y0 Cr Y1); else YUYV
    // Intermediate lines of the resamplers: 16-bit samples with 8 fractional bits.
    alignas(16) uint16_t ausLine[4][3 * 1920 + 64];
    void* pRawAllocation;
};

// The 3:4 expander (1440 to 1920 pixels) over the staging copy of one macroblock row.
struct alignas(16) SYuvExpandWSpace {
    uint8_t* pucStaging;         // staging area of one macroblock row
    uint8_t* pucDst0;            // even rows (all rows when pucDst1 is null); advanced by the expander
    uint8_t* pucDst1;            // odd rows; null: rows follow one another in pucDst0
    uint32_t ulSrcWidth;         // 1440
    uint32_t ulStagingHalfPitch; // half the distance between two row pairs of the staging area (2880)
    uint32_t ulDstPitch;
    uint32_t ulLines;            // rows to expand: 16, or 8 for the bottom row of a 1080-line picture
    uint32_t ul2vuyOrder;        // 1: write '2vuy' order; else YUYV
    void* pRawAllocation;
};

class CYuvExpandYuyv {
public:
    KvResult Initialize();

    static KvResult AllocateWSpace(SYuvSdHdWSpace** ws);
    static KvResult ReleaseWSpace(SYuvSdHdWSpace* ws);
    static KvResult AllocateWSpace(SYuvExpandWSpace** ws);
    static KvResult ReleaseWSpace(SYuvExpandWSpace* ws);

    // HD to SD: per field 1920 or 1440 x 540 to 720 x 240 or 288 (letterbox variants: 180 or 216 picture lines).
    KvResult YuvExpand_1920_x_1080i_To_480i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1920_x_1080i_To_480i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1920_x_1080i_To_576i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1920_x_1080i_To_576i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1440_x_1080i_To_480i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1440_x_1080i_To_480i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1440_x_1080i_To_576i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_1440_x_1080i_To_576i_yuyv(SYuvSdHdWSpace* ws);
    // SD to HD: per field 720 x 240 or 288 to 1920 or 1440 x 540 (4:3 variants pillarboxed).
    KvResult YuvExpand_480i_To_1080i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_480i_To_1080i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_576i_To_1080i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_576i_To_1080i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_480i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_480i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_576i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws);
    KvResult YuvExpand_576i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws);
    // Quarter-size proxy up to 1440 x 1080: per field 480 x 135 to 1440 x 540.
    KvResult YuvExpand_480_x_270i_To_1440_x_1080i_yuyv(SYuvSdHdWSpace* ws);
    // 1920-pixel lines to 1440, line for line.
    KvResult YuvExpand_1920_x_1080i_To_1440_x_1080i_16_9_yuyv(SYuvSdHdWSpace* ws);

    // 3:4 expansion of the staged row into the destination, and the staging copy of one decoded macroblock.
    KvResult YuvExpand_3_To_4_yuyv(SYuvExpandWSpace* ws);
    KvResult SaveYuv422ForExpand(SYuvToYuyvWSpace* ws);
};

// Staging area of the 3:4 expander: 8 row pairs of 90 macroblocks, 64 bytes per macroblock and row pair.
constexpr uint32_t kExpandStagingRowPairBytes = 5760;
constexpr uint32_t kExpandStagingBytes = 8 * kExpandStagingRowPairBytes;

} // namespace com_velnor_kdt_SDK
