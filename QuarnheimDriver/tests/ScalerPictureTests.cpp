// The scaler on the emulated machine, planned and queued as playback and capture use it: what lands in board
// memory (copies and clears exact, letterbox, pillarbox, halving and fields, colours across the matrices).
#include <string.h>

#include <algorithm>

#include "DataMoverFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using Emulator::Colour;
using Emulator::Picture;
using Info = ScalerInterface::PrepareScalerRequestInfo;
using Request = ScalerInterface::ScalerRequest;

namespace QuarnheimTest {
namespace {

constexpr uint32_t kSource = 0;              // HD buffer 0
constexpr uint32_t kDestination = 11059200;  // HD buffer 2
constexpr int kTenBit = kVideoFormatYUV10BitB;
const Colour kMarker{300, 400, 600};

class ScalerPictureTest : public DataMoverTest {
protected:
    // Plans a conversion of a picture of `source` into `destination`, 10-bit on both sides.
    Request plan(VideoStandardEnum source, VideoStandardEnum destination, uint32_t content = 0,
                 AspectRatioConversionMethodEnum method = kAspectRatioConversionLetterbox, uint8_t firstField = 1)
    {
        const ResolutionInfo* row = GetResolutionInformation(source);
        const Info info = {firstField,  method,       content, source, kVideoFormatYUV10BitB, uint16_t(row->width),
                           uint16_t(row->height), kSource, destination, kVideoFormatYUV10BitB, kDestination};
        Request request;
        VideoDMALineModeEnum lineMode;
        bool secondField;
        scaler()->prepareScalerRequest(info, &request, &lineMode, &secondField);
        return request;
    }

    // The destination raster filled with the marker, so that what the scaler did not write shows.
    void markDestination(int width, int height)
    {
        storePicture(Picture(width, height, kMarker), kTenBit, kDestination);
    }

    // Every pixel of the rectangle has `colour`.
    static void expectRectangle(const Picture& picture, int left, int top, int width, int height, Colour colour,
                                const char* what)
    {
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                ASSERT_EQ(picture.at(x, y), colour) << what << " at " << x << "," << y;
            }
        }
    }
};

TEST_F(ScalerPictureTest, CopyIsExactAcrossPackings)
{
    const Picture bars = Picture::bars(1920, 1080);
    storePicture(bars, kVideoFormatYUV8BitB, kSource);
    Request request = plan(kVideoStandard1080p25, kVideoStandard1080p25);
    request.sourceFormat = kVideoFormatYUV8BitB;
    ASSERT_GE(runScaler(request), 0);
    EXPECT_EQ(loadPicture(1920, 1080, kTenBit, kDestination), loadPicture(1920, 1080, kVideoFormatYUV8BitB, kSource));

    // The same packing is copied byte for byte.
    const Picture gradient = [] {
        Picture picture(1920, 1080);
        for (int y = 0; y < 1080; ++y) {
            for (int x = 0; x < 1920; ++x) {
                picture.at(x, y) = Colour{uint16_t(64 + (x + y) % 876), 512, 512};
            }
        }
        return picture;
    }();
    storePicture(gradient, kTenBit, kSource);
    ASSERT_GE(runScaler(plan(kVideoStandard1080p25, kVideoStandard1080p25)), 0);
    EXPECT_EQ(memcmp(box().boardMemory() + kDestination, box().boardMemory() + kSource, 5120 * 1080), 0);
}

TEST_F(ScalerPictureTest, ClearsAreExactAndStayInTheirRectangle)
{
    markDestination(1920, 1081);
    ASSERT_GE(runClear(1920, 1080, kVideoFormatYUV10BitB, kDestination), 0);
    const Picture cleared = loadPicture(1920, 1081, kTenBit, kDestination);
    expectRectangle(cleared, 0, 0, 1920, 1080, Emulator::kBlack, "cleared");
    expectRectangle(cleared, 0, 1080, 1920, 1, kMarker, "below");

    // Audio buffers are cleared as RGB: every byte zero, the next buffer untouched.
    const uint32_t audio = 66009600;
    memset(box().boardMemory() + audio, 0xAB, 2 * 32768);
    ASSERT_GE(runClear(512, 16, kVideoFormatRGB, audio), 0);
    const uint8_t* bytes = box().boardMemory() + audio;
    EXPECT_EQ(std::count(bytes, bytes + 32768, 0), 32768);
    EXPECT_EQ(std::count(bytes + 32768, bytes + 65536, 0xAB), 32768);
}

// 16:9 into 4:3: 360 of NTSC's 486 lines from line 62, the bars in the standard-definition matrix.
TEST_F(ScalerPictureTest, LetterboxKeepsTheWholeWidthBetweenUntouchedBands)
{
    storePicture(Picture::bars(1920, 1080), kTenBit, kSource);
    markDestination(720, 486);
    ASSERT_GE(runScaler(plan(kVideoStandard1080p25, kVideoStandardNTSC)), 0);
    const Picture result = loadPicture(720, 486, kTenBit, kDestination);
    expectRectangle(result, 0, 0, 720, 62, kMarker, "above");
    expectRectangle(result, 0, 422, 720, 64, kMarker, "below");
    const Picture hdBars = Picture::bars(8, 1);
    for (int bar = 0; bar < 8; ++bar) {
        const Colour expected = Emulator::convertMatrix(hdBars.at(bar, 0), false);
        expectRectangle(result, bar * 90 + 2, 62, 86, 360, expected, "bar");
    }
}

// 4:3 into 16:9: 1440 pixels centred, 240 from the left, the colours in the high-definition matrix.
TEST_F(ScalerPictureTest, PillarboxIsCentredAndConvertsFlatColoursExactly)
{
    const Colour flat{500, 300, 700};
    storePicture(Picture(720, 486, flat), kTenBit, kSource);
    markDestination(1920, 1080);
    ASSERT_GE(runScaler(plan(kVideoStandard486p5994, kVideoStandard1080p2997)), 0);
    const Picture result = loadPicture(1920, 1080, kTenBit, kDestination);
    expectRectangle(result, 0, 0, 240, 1080, kMarker, "left");
    expectRectangle(result, 1680, 0, 240, 1080, kMarker, "right");
    expectRectangle(result, 240, 0, 1440, 1080, Emulator::convertMatrix(flat, true), "picture");
}

// 2K 2:1 into 1K 2:1: every second pixel of every second line; the bars halve exactly.
TEST_F(ScalerPictureTest, HalvingKeepsBarsAndFlatFieldsExact)
{
    storePicture(Picture::bars(2048, 1024), kTenBit, kSource);
    ASSERT_GE(runScaler(plan(kVideoStandard2K2x1_2398, kVideoStandard1K2x1_2398)), 0);
    EXPECT_EQ(loadPicture(1024, 512, kTenBit, kDestination), Picture::bars(1024, 512));

    const Colour flat{700, 200, 800};
    storePicture(Picture(2048, 1024, flat), kTenBit, kSource);
    ASSERT_GE(runScaler(plan(kVideoStandard2K2x1_2398, kVideoStandard1K2x1_2398)), 0);
    expectRectangle(loadPicture(1024, 512, kTenBit, kDestination), 0, 0, 1024, 512, flat, "flat");
}

// An interlaced frame into the same raster goes field by field: each request takes one field's lines.
TEST_F(ScalerPictureTest, FieldsOfAnInterlacedFrameAreTakenLineByLine)
{
    Picture frame(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            frame.at(x, y) = Colour{uint16_t(64 + y % 800), 512, 512};
        }
    }
    storePicture(frame, kTenBit, kSource);
    for (uint8_t first : {1, 0}) {
        const Request request =
            plan(kVideoStandard1080i50, kVideoStandard1080i50, 2, kAspectRatioConversionNone, first);
        ASSERT_EQ(request.destinationHeight, 540);
        ASSERT_GE(runScaler(request), 0);
        const Picture field = loadPicture(1920, 540, kTenBit, kDestination);
        // 1080i50 shows its upper field first.
        const int firstRow = first ? 0 : 1;
        for (int line = 0; line < 540; ++line) {
            ASSERT_EQ(field.at(960, line), frame.at(960, firstRow + 2 * line)) << int(first) << " " << line;
        }
    }
}

// 1080i59.94 down to NTSC field by field: woven into a frame (NTSC's first field is the lower one), the NTSC
// lines come from 1080 lines that go strictly downwards, the first field's from the upper field. Each 1080 line
// names itself in greys, which keep their levels across the matrices: its half in the left half of the
// picture, its parity in the right half.
TEST_F(ScalerPictureTest, DownConvertedFieldsInterleaveInOrder)
{
    Picture frame(1920, 1080);
    for (int y = 0; y < 1080; ++y) {
        for (int x = 0; x < 1920; ++x) {
            frame.at(x, y) = Colour{uint16_t(x < 960 ? 64 + y / 2 : (y % 2 ? 800 : 100)), 512, 512};
        }
    }
    storePicture(frame, kTenBit, kSource);
    const uint32_t fields[2] = {kDestination, kDestination + 2 * 1920 * 243};
    for (uint8_t first : {1, 0}) {
        Request request = plan(kVideoStandard1080i5994, kVideoStandardNTSC, 2, kAspectRatioConversionNone, first);
        request.destinationAddress = fields[first];
        ASSERT_EQ(request.destinationHeight, 243);
        ASSERT_GE(runScaler(request), 0);
    }
    const Picture lower = loadPicture(720, 243, kTenBit, fields[1]);
    const Picture upper = loadPicture(720, 243, kTenBit, fields[0]);
    int previous = -1;
    for (int row = 0; row < 486; ++row) {
        const Picture& field = row % 2 ? lower : upper;
        const int source = 2 * (field.at(180, row / 2).y - 64) + (field.at(540, row / 2).y > 450 ? 1 : 0);
        ASSERT_GT(source, previous) << "NTSC row " << row;
        EXPECT_EQ(source % 2, row % 2 ? 0 : 1) << "NTSC row " << row;
        previous = source;
    }
}

TEST_F(ScalerPictureTest, RefusedRequestLeavesTheDestinationAlone)
{
    markDestination(64, 8);
    Request request = plan(kVideoStandard1080p25, kVideoStandard1080p25);
    request.sourceHeight = 1;
    EXPECT_EQ(runScaler(request), -1);
    expectRectangle(loadPicture(64, 8, kTenBit, kDestination), 0, 0, 64, 8, kMarker, "destination");
}

}  // namespace
}  // namespace QuarnheimTest
