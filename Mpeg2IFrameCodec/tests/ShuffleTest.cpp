// The encoder's macroblock walk over tracks and segments.
#include "ShuffleMpeg2.h"

#include <gtest/gtest.h>

#include <cstring>

#include <vector>

using namespace com_velnor_kdt_SDK;

// Checks the order in which CShuffle walks a picture's macroblocks and the position it reports for
// each. SetBuffer gives it the resolutions, layout and pitch, and has to come first; SetTrack then
// picks a starting point and NextVidSegment steps on from there. Each step fills an array of five
// entries, which the tests compare with rows, columns and byte offsets worked out by hand.
TEST(Shuffle, FirstSegmentOf720x480SpreadsOverRowsAndColumnRanges)
{
    CShuffle shuffle;
    static uint8_t frame[1472 * 480];
    shuffle.SetBuffer(kKvcRes720x480, kKvcRes720x480, 1, frame, nullptr, 32, 1472);
    SMBlockWsp e[5];
    ASSERT_EQ(shuffle.SetTrack(0, 0, e), 0u);
    // Entry k lies 18 rows below the one before, wrapping at 30, and 9 columns to the right. The
    // slice code is 0x101 plus the row, and the raster index is row * 45 + column: entry 1 gives
    // 18 * 45 + 9 = 819.
    const uint32_t rows[5] = {0, 18, 6, 24, 12}, columns[5] = {0, 9, 18, 27, 36}, codes[5] = {0x101, 0x113, 0x107, 0x119, 0x10D};
    const uint32_t raster[5] = {0, 819, 288, 1107, 576};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(e[k].ulColumn, columns[k]);
        EXPECT_EQ(e[k].ulSliceStartCode, codes[k]);
        EXPECT_EQ(e[k].ulRasterIndex, raster[k]);
        // A macroblock is 16 lines high and 32 bytes wide (16 pixels of 2 bytes). Entry 1 starts
        // at 18 * 16 * 1472 + 32 * 9 = 424,224.
        EXPECT_EQ(e[k].lOffset0, int64_t(rows[k]) * 16 * 1472 + 32 * columns[k]);
        EXPECT_EQ(e[k].ulFieldSize0, 480u * 1472);
    }
    EXPECT_EQ(e[0].ulTrackStart, 1u);
    EXPECT_EQ(e[0].apucNextLines[0], frame + e[1].lOffset0) << "entry 0 describes entry 1";

    ASSERT_EQ(shuffle.SetTrack(29, 0, e), 0u);
    // The same 18-row step from row 29: 29 + 18 = 47 wraps to 17, then 35 wraps to 5.
    const uint32_t wrapped[5] = {29, 17, 5, 23, 11};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(e[k].ulSliceStartCode, 0x101 + wrapped[k]);

    // 720x480 has 30 tracks of 9 segments, so track 30 and segment 9 are the first ones out of
    // range. Both must return 1 and leave the caller's entries as they were.
    SMBlockWsp before[5];
    std::memcpy(before, e, sizeof(e));
    EXPECT_EQ(shuffle.SetTrack(30, 0, e), 1u);
    EXPECT_EQ(shuffle.SetTrack(0, 9, e), 1u);
    EXPECT_EQ(0, std::memcmp(before, e, sizeof(e)));
}

TEST(Shuffle, LastSegmentIsFlaggedAndTheNextCallMovesToTheNextTrack)
{
    CShuffle shuffle;
    shuffle.SetBuffer(kKvcRes720x576, kKvcRes720x576, 1, nullptr, nullptr, 32, 1472);
    SMBlockWsp e[5];
    shuffle.SetTrack(3, e);
    // SetTrack delivers segment 0 itself, so eight more steps reach segment 8, the last of nine.
    for (int s = 1; s < 9; ++s)
        shuffle.NextVidSegment(e);
    EXPECT_EQ(e[0].ulSegment, 8u);
    // The flags sit in particular entries: the last segment is read from entry 2, and the track
    // end is set in entry 4 but not in entry 3.
    EXPECT_EQ(e[2].ulLastSegment, 1u);
    EXPECT_EQ(e[4].ulTrackEnd, 1u);
    EXPECT_EQ(e[3].ulTrackEnd, 0u);
    shuffle.NextVidSegment(e);
    EXPECT_EQ(e[0].ulTrack, 4u);
    EXPECT_EQ(e[0].ulSegment, 0u);
    EXPECT_EQ(e[0].ulTrackStart, 1u);
}

TEST(Shuffle, EveryMacroblockIsVisitedOnceAtEveryResolution)
{
    struct Row {
        EKvcResolution resolution;
        uint32_t rows, columns;
    };
    // Rows are the height over 16, rounded up: 1080 / 16 = 67.5 gives 68. Each column count is a
    // multiple of five, so a track divides evenly into segments.
    for (Row r : {Row{kKvcRes720x480, 30, 45}, Row{kKvcRes720x576, 36, 45}, Row{kKvcRes720x512, 32, 45}, Row{kKvcRes720x608, 38, 45},
                  Row{kKvcRes1280x720, 45, 80}, Row{kKvcRes1920x1080, 68, 120}, Row{kKvcRes480x270, 17, 30},
                  Row{kKvcRes320x180, 12, 20}, Row{kKvcRes1440x1080, 68, 90}}) {
        CShuffle shuffle;
        shuffle.SetBuffer(r.resolution, r.resolution, 1, nullptr, nullptr, 32, 4096);
        std::vector<int> visits(r.rows * r.columns, 0);
        SMBlockWsp e[5];
        for (uint32_t track = 0; track < r.rows; ++track) {
            shuffle.SetTrack(track, 0, e);
            for (uint32_t s = 0; s < r.columns / 5; ++s) {
                for (const SMBlockWsp& mb : e) {
                    // Must stop the test here, since the next line would otherwise write outside
                    // the vector.
                    ASSERT_LT(mb.ulRasterIndex, visits.size());
                    ++visits[mb.ulRasterIndex];
                    EXPECT_EQ(mb.lOffset0, int64_t(mb.ulRasterIndex / r.columns) * 16 * 4096 + 32 * (mb.ulRasterIndex % r.columns));
                }
                // After a track's last segment this steps past the track; SetTrack at the top of
                // the loop sets the position again.
                shuffle.NextVidSegment(e);
            }
        }
        for (int v : visits)
            ASSERT_EQ(v, 1) << r.resolution;
    }
}

TEST(Shuffle, D10PicturesPlaceTheShorterSourceLower)
{
    struct Case {
        EKvcResolution coded, source;
        uint32_t frameLayout;
        int64_t offset0, offset1;
        uint64_t size;
    };
    // The offsets are in lines. A 576-line source in 608 coded lines is placed 32 lines down, or
    // 16 in each field when frameLayout is 0; the 486-line source is placed 27 down, split into 14
    // and 13. The size is in lines too, halved for fields.
    const Case cases[] = {
        {kKvcRes720x512, kKvcRes720x486, 1, 27, 27, 486}, {kKvcRes720x512, kKvcRes720x486, 0, 14, 13, 243},
        {kKvcRes720x608, kKvcRes720x576, 1, 32, 32, 576}, {kKvcRes720x608, kKvcRes720x576, 0, 16, 16, 288},
        {kKvcRes720x512From480, kKvcRes720x486, 1, 32, 32, 480}, {kKvcRes720x512, kKvcRes720x512, 1, 0, 0, 512},
    };
    for (const Case& c : cases) {
        CShuffle shuffle;
        shuffle.SetBuffer(c.coded, c.source, c.frameLayout, nullptr, nullptr, 32, 1472);
        SMBlockWsp e[5];
        shuffle.SetTrack(0, 0, e);
        // Negative because the first coded line lies above the source: 32 lines at this pitch give
        // -47,104 bytes.
        EXPECT_EQ(e[0].lOffset0, -c.offset0 * 1472) << c.coded << " " << c.frameLayout;
        EXPECT_EQ(e[0].lOffset1, -c.offset1 * 1472);
        EXPECT_EQ(e[0].ulFieldSize0, c.size * 1472);
    }
}
