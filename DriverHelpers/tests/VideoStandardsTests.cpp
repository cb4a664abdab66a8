// Line sizes of the pixel formats and the properties of the standards that callers depend on.
#include <DriverHelpers/VideoStandards.h>

#include <gtest/gtest.h>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

// Both arrays are indexed by VideoFormatEnum, 0 to 4; minimumWidth is in pixels, bytesPerLine in
// bytes.
struct LineCase {
    uint32_t width;
    uint32_t minimumWidth[kNumberOfVideoFormats];
    uint32_t bytesPerLine[kNumberOfVideoFormats];
};

// A width that is not a multiple of the format's group rounds up: 1280 in format 3 needs 214
// groups of 6 pixels, so 1284 pixels and 214 * 16 = 3424 bytes. Width 1 still costs one whole
// group, and width 0 costs none.
const LineCase kLineCases[] = {
    {1920, {1920, 1920, 1920, 1920, 1920}, {3840, 4800, 3840, 5120, 7680}},
    {720, {720, 720, 720, 720, 720}, {1440, 1800, 1440, 1920, 2880}},
    {1, {2, 16, 2, 6, 1}, {4, 40, 4, 16, 4}},
    {1280, {1280, 1280, 1280, 1284, 1280}, {2560, 3200, 2560, 3424, 5120}},
    {2048, {2048, 2048, 2048, 2052, 2048}, {4096, 5120, 4096, 5472, 8192}},
    {1024, {1024, 1024, 1024, 1026, 1024}, {2048, 2560, 2048, 2736, 4096}},
    {0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
};

}  // namespace

TEST(VideoStandards, LineSizesRoundUpToWholeGroups)
{
    for (const LineCase& c : kLineCases) {
        // The bound leaves out kVideoFormatNone, whose value 6 would index past the five-entry
        // arrays.
        for (uint32_t format = 0; format < kNumberOfVideoFormats; ++format) {
            SCOPED_TRACE(testing::Message() << "width " << c.width << " format " << format);
            EXPECT_EQ(MinimumWidth(c.width, static_cast<VideoFormatEnum>(format)), c.minimumWidth[format]);
            EXPECT_EQ(BytesPerLine(c.width, static_cast<VideoFormatEnum>(format)), c.bytesPerLine[format]);
        }
    }
}

TEST(VideoStandards, TableRowsCallersRelyOn)
{
    const ResolutionInfo* pal = GetResolutionInformation(kVideoStandardPAL);
    const ResolutionInfo* dvPal = GetResolutionInformation(kVideoStandardDVPAL);
    EXPECT_EQ(dvPal->width, pal->width);
    EXPECT_EQ(dvPal->height, pal->height);
    EXPECT_EQ(dvPal->rateNumerator, pal->rateNumerator);
    // Field order is what separates these two rows, so one cannot stand in for the other.
    EXPECT_EQ(pal->isUpperFieldFirst, 1u);
    EXPECT_EQ(dvPal->isUpperFieldFirst, 0u);

    EXPECT_EQ(GetResolutionInformation(kVideoStandard1080p24)->rateDenominator, 1000u);
    EXPECT_EQ(GetResolutionInformation(kVideoStandard1080p24)->isFractionalRate, 0);
    EXPECT_EQ(GetResolutionInformation(kVideoStandard1080p2398)->rateDenominator, 1001u);

    // Interlaced rows give frames per second: 1080i 50 is 25 frames.
    EXPECT_EQ(GetResolutionInformation(kVideoStandard1080i50)->rateNumerator, 25000u);
}

TEST(VideoStandards, EveryRowIsConsistent)
{
    uint64_t largest = 0;
    uint32_t largestRow = 0;
    // GetResolutionInformation does no range check, so the loop must stop at 38, short of
    // kVideoStandardNone.
    for (uint32_t standard = 0; standard < kNumberOfVideoStandards; ++standard) {
        SCOPED_TRACE(standard);
        const ResolutionInfo* row = GetResolutionInformation(static_cast<VideoStandardEnum>(standard));
        EXPECT_EQ(row->isFractionalRate, row->rateDenominator == 1001 ? 1 : 0);
        EXPECT_TRUE(row->rateDenominator == 1000 || row->rateDenominator == 1001);
        // Progressive rows must hold 1 here; interlaced rows may hold either value, as PAL and DV
        // PAL do.
        if (!row->isInterlaced) {
            EXPECT_EQ(row->isUpperFieldFirst, 1u);
        }
        const uint64_t pixels = uint64_t(row->width) * row->height;
        // The strict comparison keeps the lowest index among rows of equal size, which the
        // expected row below depends on.
        if (pixels > largest) {
            largest = pixels;
            largestRow = standard;
        }
    }
    EXPECT_EQ(largestRow, uint32_t(kVideoStandard2K16x9_2398));
    EXPECT_EQ(largest, 2048u * 1152u);
}

TEST(VideoStandards, InvalidModeIsNoStandardAndNoFormat)
{
    // Plain numbers, because VideoMode crosses the kernel boundary: renumbering either enumerator
    // would fail here.
    EXPECT_EQ(g_invalidVideoMode.standard, 40u);
    EXPECT_EQ(g_invalidVideoMode.format, 6u);
}
