// The macroblock walk of the encoder: tracks of segments of five macroblocks from five rows and five column
// ranges, where their pixels lie and which slice each belongs to.
#pragma once

#include "KvCodecTypes.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// One macroblock of the current segment.
struct SMBlockWsp {
    uint32_t ulRows;            // R
    uint32_t ulTrack;
    uint32_t ulSliceStartCode;  // 0x101 + row
    uint32_t ulIndexInSegment;  // 0..4
    uint32_t ulColumn;          // index x S + segment
    uint32_t ulSegment;         // 0..S - 1
    uint32_t ulLastSegment;     // 1 while the segment is the track's last
    uint32_t ulFirstRow;        // the macroblock lies in row 0
    uint32_t ulLastRow;         // ... in row R - 1
    uint32_t ulTrackStart;      // entry 0 of the track's first segment
    uint32_t ulTrackEnd;        // entry 4 of the track's last segment
    int64_t lOffset0;           // source byte offset in the first field (or the frame)
    int64_t lOffset1;           // source byte offset in the second field
    uint64_t ulFieldSize0;
    uint64_t ulFieldSize1;
    uint32_t ulRasterIndex;     // row x C + column
    uint32_t aulCaller[5];
    const uint8_t* apucNextLines[16]; // source lines of the macroblock that follows in coding order
};

class CShuffle {
public:
    KvResult Initialize();
    KvResult SetBuffer(EKvcResolution coded, EKvcResolution source, uint32_t frameLayout, const uint8_t* source1,
                       const uint8_t* source2, uint32_t bytesPerMacroblock, uint32_t pitch);
    // 1 without changes when track >= R or segment >= S.
    KvResult SetTrack(uint32_t track, uint32_t segment, SMBlockWsp* entries);
    KvResult SetTrack(uint32_t track, SMBlockWsp* entries);
    KvResult NextVidSegment(SMBlockWsp* entries);

    uint32_t rows() const { return m_rows; }
    uint32_t segmentsPerRow() const { return m_segments; }

private:
    void FillLines(SMBlockWsp* entries) const;
    void FillLinesOf(int64_t offset0, int64_t offset1, const uint8_t** lines) const;

    EKvcResolution m_coded = kKvcRes720x480;
    EKvcResolution m_source = kKvcRes720x480;
    uint32_t m_segments = 9;
    uint32_t m_macroblocksPerSegment = 5;
    uint32_t m_columns = 45;
    const uint8_t* m_source1 = nullptr;
    const uint8_t* m_source2 = nullptr;
    uint32_t m_bytesPerMacroblock = 32;
    uint32_t m_pitch = 0;
    uint64_t m_bytesPerRow = 0;
    uint64_t m_segmentStride = 0;
    uint32_t m_rows = 30;
    uint32_t m_frameLayout = 1;
    int64_t m_lineOffset0 = 0;
    int64_t m_lineOffset1 = 0;
    uint64_t m_fieldSize0 = 0;
    uint64_t m_fieldSize1 = 0;
    const uint16_t* m_trackOffsets = nullptr;
};

} // namespace com_velnor_kdt_SDK
