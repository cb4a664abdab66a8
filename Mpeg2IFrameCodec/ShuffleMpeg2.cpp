// The encoder's macroblock walk: row offsets per resolution, segment positions and source addresses.
#include "ShuffleMpeg2.h"

namespace com_velnor_kdt_SDK {

namespace {

// Works out the order in which an encoder visits the macroblocks of a picture and where the source
// bytes of each one lie. SetBuffer picks geometry, row offsets and byte strides for a coded
// resolution; it must run before SetTrack, since the row offset pointer is null until then.
// SetTrack fills five entries, one per column range and each in a different row, and
// NextVidSegment moves all five one macroblock to the right or on to the next track. Both end in
// FillLines, which stores the line addresses of the macroblock that follows each entry.
const uint16_t TrackOff_MPEG2_720_X_480[6] = {0, 18, 6, 24, 12, 0};
const uint16_t TrackOff_MPEG2_720_X_576[6] = {0, 21, 7, 28, 14, 0};
const uint16_t TrackOff_MPEG2_720_X_512[6] = {0, 19, 7, 25, 13, 0};
const uint16_t TrackOff_MPEG2_720_X_608[6] = {0, 22, 8, 29, 15, 0};
const uint16_t TrackOff_MPEG2_1280_X_720[6] = {0, 27, 9, 36, 18, 0};
const uint16_t TrackOff_MPEG2_1920_X_1088[6] = {0, 41, 13, 55, 27, 0};
const uint16_t TrackOff_MPEG2_960_X_544[6] = {0, 20, 7, 26, 14, 0};
const uint16_t TrackOff_MPEG2_480_X_272[6] = {0, 11, 4, 14, 7, 0};
const uint16_t TrackOff_MPEG2_640_X_368[6] = {0, 13, 4, 18, 9, 0};
const uint16_t TrackOff_MPEG2_320_X_192[6] = {0, 7, 2, 9, 5, 0};
const uint16_t TrackOff_DV100_960_X_720[6] = {0, 27, 9, 36, 18, 0};
const uint16_t TrackOff_DV100_1280_X_1080[6] = {0, 36, 12, 48, 24, 0};
const uint16_t TrackOff_MPEG2_1440_X_1080[6] = {0, 41, 13, 55, 27, 0};
const uint16_t TrackOff_MPEG2_1440_X_1088[6] = {0, 41, 13, 55, 27, 0};

// Indexed by the coded resolution, as kGeometry is, so both tables must keep the same order. The
// offsets of entries 1 to 4 lie near three, one, four and two fifths of the row count, which
// spreads the macroblocks of a segment over the height of the picture.
const uint16_t* const pusVertTrackOffTable[16] = {
    TrackOff_MPEG2_720_X_480, TrackOff_MPEG2_720_X_480, TrackOff_MPEG2_720_X_576, TrackOff_MPEG2_720_X_512,
    TrackOff_MPEG2_720_X_608, TrackOff_MPEG2_1280_X_720, TrackOff_MPEG2_1920_X_1088, TrackOff_MPEG2_960_X_544,
    TrackOff_MPEG2_480_X_272, TrackOff_MPEG2_640_X_368, TrackOff_MPEG2_320_X_192, TrackOff_DV100_960_X_720,
    TrackOff_DV100_1280_X_1080, TrackOff_MPEG2_1440_X_1080, TrackOff_MPEG2_1440_X_1088, TrackOff_MPEG2_720_X_512,
};

// Segments per row, macroblock rows and picture lines by coded resolution (1080-line pictures are coded in
// 68 rows, so their bottom row reaches 8 lines below the picture).
struct ShuffleGeometry {
    // A row holds five times `segments` macroblocks: 9 segments give 45 macroblocks or 720 pixels,
    // 24 give 120 or 1920.
    uint32_t segments, rows, lines;
};
const ShuffleGeometry kGeometry[16] = {
    {9, 30, 480}, {9, 30, 480}, {9, 36, 576}, {9, 32, 512}, {9, 38, 608}, {16, 45, 720}, {24, 68, 1080}, {12, 34, 540},
    {6, 17, 270}, {8, 23, 360}, {4, 12, 180}, {12, 45, 720}, {16, 60, 960}, {18, 67, 1072}, {18, 68, 1080}, {9, 32, 512},
};

// Where the 486 or 576 (or 480) source lines of a D10 picture go: line offsets and source lines, for one
// frame buffer and for two field buffers.
struct D10Placement {
    uint32_t coded, source;
    uint32_t frameOffset, frameLines;
    uint32_t fieldOffset0, fieldOffset1, fieldLines;
};
// Both keys have to match, because the first and third entries share a source value and only the
// coded value tells 486 lines from 480.
const D10Placement kD10Placements[3] = {
    {kKvcRes720x512, kKvcRes720x486, 27, 486, 14, 13, 243},
    {kKvcRes720x608, kKvcRes720x576, 32, 576, 16, 16, 288},
    {kKvcRes720x512From480, kKvcRes720x486, 32, 480, 16, 16, 240},
};

} // namespace

KvResult CShuffle::Initialize() { return KV_NOERROR; }

KvResult CShuffle::SetBuffer(EKvcResolution coded, EKvcResolution source, uint32_t frameLayout, const uint8_t* source1,
                             const uint8_t* source2, uint32_t bytesPerMacroblock, uint32_t pitch)
{
    if (coded >= 16)
        return KV_NOERROR;
    const ShuffleGeometry& g = kGeometry[coded];
    m_coded = coded;
    m_source = source;
    m_segments = g.segments;
    m_macroblocksPerSegment = 5;
    m_columns = 5 * g.segments;
    m_rows = g.rows;
    m_source1 = source1;
    m_source2 = source2;
    m_bytesPerMacroblock = bytesPerMacroblock;
    m_pitch = pitch;
    m_frameLayout = frameLayout;
    // A macroblock row covers 16 lines of a frame buffer but only 8 lines in each of two field
    // buffers.
    m_bytesPerRow = uint64_t(frameLayout != 0 ? 16 : 8) * pitch;
    // Bytes from one column range to the next: 9 macroblocks of 32 bytes make 288.
    m_segmentStride = uint64_t(bytesPerMacroblock) * m_segments;
    m_trackOffsets = pusVertTrackOffTable[coded];

    // D10 pictures built from a shorter source: the source lines sit lower in the coded picture.
    uint32_t offsetLines0 = 0, offsetLines1 = 0, sourceLines = frameLayout != 0 ? g.lines : g.lines / 2;
    // Without a match the line offsets stay 0 and the source height is the one in kGeometry,
    // halved for field buffers.
    for (const D10Placement& p : kD10Placements) {
        if (p.coded != coded || p.source != source)
            continue;
        offsetLines0 = frameLayout != 0 ? p.frameOffset : p.fieldOffset0;
        offsetLines1 = frameLayout != 0 ? p.frameOffset : p.fieldOffset1;
        sourceLines = frameLayout != 0 ? p.frameLines : p.fieldLines;
    }
    m_lineOffset0 = int64_t(offsetLines0) * pitch;
    m_lineOffset1 = int64_t(offsetLines1) * pitch;
    m_fieldSize0 = m_fieldSize1 = uint64_t(sourceLines) * pitch;
    return KV_NOERROR;
}

KvResult CShuffle::SetTrack(uint32_t track, SMBlockWsp* entries) { return SetTrack(track, 0, entries); }

// Computes every field from the track and segment alone, so a walk can start anywhere. For 720x480
// with 32-byte macroblocks, track 1, segment 2, entry 1 gives row 19, column 11, slice code 0x114,
// raster index 19 x 45 + 11 = 866, and a base of 19 rows plus 352 bytes.
KvResult CShuffle::SetTrack(uint32_t track, uint32_t segment, SMBlockWsp* entries)
{
    if (track >= m_rows || segment >= m_segments)
        return 1;
    for (uint32_t k = 0; k < 5; ++k) {
        SMBlockWsp& e = entries[k];
        // The modulo wraps the offset rows back to the top: in 30 rows, entry 1 of track 13 is in
        // row (18 + 13) % 30 = 1. Over all tracks each entry meets every row once, so each
        // macroblock is visited exactly once.
        uint32_t row = (m_trackOffsets[k] + track) % m_rows;
        e.ulRows = m_rows;
        e.ulTrack = track;
        e.ulSliceStartCode = 0x101 + row;
        e.ulIndexInSegment = k;
        e.ulColumn = k * m_segments + segment;
        e.ulSegment = segment;
        e.ulLastSegment = segment == m_segments - 1 ? 1 : 0;
        e.ulFirstRow = row == 0 ? 1 : 0;
        e.ulLastRow = row == m_rows - 1 ? 1 : 0;
        e.ulTrackStart = (k == 0 && segment == 0) ? 1 : 0;
        e.ulTrackEnd = (k == 4 && segment == m_segments - 1) ? 1 : 0;
        int64_t base = int64_t(row) * int64_t(m_bytesPerRow) + int64_t(k) * int64_t(m_segmentStride) + int64_t(segment) * m_bytesPerMacroblock;
        e.lOffset0 = base - m_lineOffset0;
        e.lOffset1 = base - m_lineOffset1;
        e.ulFieldSize0 = m_fieldSize0;
        e.ulFieldSize1 = m_fieldSize1;
        e.ulRasterIndex = row * m_columns + e.ulColumn;
    }
    FillLines(entries);
    return 0;
}

// Steps the entries in place, so they must still hold what SetTrack or the previous call left
// there. Fields that depend on the row stay as they are, because the row changes only with the
// track.
KvResult CShuffle::NextVidSegment(SMBlockWsp* entries)
{
    uint32_t next = entries[0].ulSegment + 1;
    if (next == m_segments) {
        // Past the last track SetTrack leaves the entries untouched, and the result here is still
        // KV_NOERROR; ulTrack and ulTrackEnd show where the walk ends.
        SetTrack(entries[0].ulTrack + 1, entries);
        return KV_NOERROR;
    }
    for (uint32_t k = 0; k < 5; ++k) {
        SMBlockWsp& e = entries[k];
        e.lOffset0 += m_bytesPerMacroblock;
        e.lOffset1 += m_bytesPerMacroblock;
        e.ulTrackStart = 0;
        e.ulLastSegment = next == m_segments - 1 ? 1 : 0;
        e.ulTrackEnd = (k == 4 && next == m_segments - 1) ? 1 : 0;
        e.ulRasterIndex += 1;
        e.ulSegment = next;
        e.ulColumn += 1;
    }
    FillLines(entries);
    return KV_NOERROR;
}

void CShuffle::FillLinesOf(int64_t offset0, int64_t offset1, const uint8_t** lines) const
{
    // With no first source the line pointers keep their former contents.
    if (m_source1 == nullptr)
        return;
    for (uint32_t j = 0; j < 16; ++j) {
        // A frame buffer supplies 16 consecutive lines. With field buffers, entries 0 to 7 are
        // lines of the first field and 8 to 15 lines of the second, each with its own offset.
        if (m_frameLayout != 0)
            lines[j] = m_source1 + offset0 + int64_t(j) * m_pitch;
        else
            lines[j] = (j < 8 ? m_source1 + offset0 + int64_t(j) * m_pitch : m_source2 + offset1 + int64_t(j - 8) * m_pitch);
    }
}

void CShuffle::FillLines(SMBlockWsp* entries) const
{
    // Entry k describes entry k + 1; entry 4 the next segment's first macroblock (in the last segment, the
    // first macroblock of the next track: row (t + 1) mod R, column 0).
    for (uint32_t k = 0; k < 4; ++k)
        FillLinesOf(entries[k + 1].lOffset0, entries[k + 1].lOffset1, entries[k].apucNextLines);
    if (entries[4].ulLastSegment == 0) {
        // One macroblock to the right of entry 0, which is where NextVidSegment will put that
        // entry.
        FillLinesOf(entries[0].lOffset0 + m_bytesPerMacroblock, entries[0].lOffset1 + m_bytesPerMacroblock,
                    entries[4].apucNextLines);
    } else {
        // The line offsets are taken off here as in SetTrack, so the addresses agree with the
        // entry 0 that the next track will get.
        uint32_t row = (m_trackOffsets[0] + entries[0].ulTrack + 1) % m_rows;
        int64_t base = int64_t(row) * int64_t(m_bytesPerRow);
        FillLinesOf(base - m_lineOffset0, base - m_lineOffset1, entries[4].apucNextLines);
    }
}

} // namespace com_velnor_kdt_SDK
