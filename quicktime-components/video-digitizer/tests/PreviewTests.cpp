// The play-through preview: a recorded frame drawn with OpenGL into the destination port, here an off-screen world.
// Runs under a display server (xvfb-run), where Qt has OpenGL.
#include "DigitizerTest.h"

#include <array>
#include <cstdlib>

namespace {

using namespace DigitizerTesting;

// The moving input's picture, at half size: the frame number's black and white blocks across the top eighth,
// grey below (its colours are the preview's own).
TEST_F(DigitizerTest, APreviewOfEachRecordedFrameIsDrawnIntoThePort)
{
    feedSdi(k1080i5994, 30);
    ComponentInstance digitizer = openDigitizer('XHD2');
    ASSERT_NE(nullptr, digitizer);
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetInput(digitizer, 2)); });
    run(Machine::kNanosPerSecond / 4);
    Rect half{0, 0, 540, 960};
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &half, nullptr, nullptr, 0));
    TimeBase timeBase = NewTimeBase();
    SetTimeBaseRate(timeBase, fixed1);
    ASSERT_EQ(noErr, VDSetTimeBase(digitizer, timeBase));
    ASSERT_EQ(noErr, callSelector(digitizer, kVDSetPlayThruOnOffSelect, 1));
    ASSERT_EQ(noErr, callSelector(digitizer, kVDSetDestinationPortSelect, world));
    ASSERT_EQ(noErr, VDCaptureStateChanging(digitizer, vdFlagCaptureStarting | vdFlagCaptureIsForRecord));
    withTimeRunning([&] { ASSERT_EQ(noErr, VDSetCompressionOnOff(digitizer, true)); });
    ASSERT_EQ(noErr, VDSetCompression(digitizer, '2vuy', 24, &half, codecNormalQuality, 0, 0));
    ASSERT_EQ(noErr, VDCompressOneFrameAsync(digitizer));
    UInt8 queued = 0, similarity = 0;
    Ptr data = nullptr;
    long size = 0;
    TimeRecord at{};
    for (int i = 0; i < 240 && !data; ++i) {
        tick();
        ASSERT_EQ(noErr, VDCompressDone(digitizer, &queued, &data, &size, &similarity, &at));
    }
    ASSERT_NE(nullptr, data);
    ASSERT_EQ(noErr, VDReleaseCompressBuffer(digitizer, data));

    PixMapHandle pixels = GetGWorldPixMap(world);
    auto* base = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pixels));
    const long rowBytes = QTGetPixMapHandleRowBytes(pixels);
    auto colour = [&](int x, int y) {
        const uint8_t* p = base + y * rowBytes + 4 * x;
        return std::array<int, 3>{p[1], p[2], p[3]};
    };
    auto distance = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    // The blocks: two colours far apart along the top; below them one colour, the grey, unlike either.
    const std::array<int, 3> grey = colour(5, 400);
    EXPECT_EQ(grey, colour(900, 500));
    int unlikeGrey = 0, unlikeFirst = 0;
    for (int x = 0; x < 960; x += 4) {
        unlikeGrey += distance(colour(x, 30), grey) > 100;
        unlikeFirst += distance(colour(x, 30), colour(0, 30)) > 200;
    }
    EXPECT_GT(unlikeGrey, 200);
    EXPECT_GT(unlikeFirst, 0);
    withTimeRunning([&] { VDSetCompressionOnOff(digitizer, false); });
    closeDigitizer(digitizer);
    DisposeTimeBase(timeBase);
    DisposeGWorld(world);
}

}  // namespace
