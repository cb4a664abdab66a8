// The video write engine (input fields into board memory at each input vertical sync, time stamps, field bit)
// and the read engines (what each output shows at its vertical syncs, counted on the board clock).
#include "BoxHost.h"

#include <gtest/gtest.h>

#include <atomic>

namespace EmulatorTest {
namespace {

using Emulator::Colour;
using Emulator::OutputFrame;
using Emulator::Picture;
using Emulator::VideoInput;
using Emulator::VideoOutput;

constexpr uint32_t kVsyncBit = 1u << 23, kFieldBit = 1u << 24, kStart = 1u << 31, kRepeat = 1u << 29;
constexpr uint32_t kFamily2 = 1u << 20, kTenBit = 1u << 23;

// Upper rows in one colour, lower rows in another, both changing with the frame number.
std::shared_ptr<const Picture> fieldsPicture(int width, int height, uint64_t frame)
{
    auto picture = std::make_shared<Picture>(width, height);
    uint16_t step = uint16_t(8 * (frame % 16));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture->at(x, y) = y % 2 ? Colour{uint16_t(600 + step), 700, 300} : Colour{uint16_t(100 + step), 300, 700};
    return picture;
}

class VideoDmaTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    void runClock(uint32_t period, bool wholeRate)
    {
        host.write(Offset::GenlockControl, wholeRate ? 1 : 0);
        host.write(Offset::TickPeriod, period);
        host.write(Offset::TickLoadValue, 0);
        host.write(Offset::TickLoadStrobe, 1);
    }
    // Advances to the next input vertical sync and acknowledges it; the status as it was then.
    uint32_t nextInputVsync()
    {
        for (int ms = 0; ms < 100; ++ms) {
            uint32_t status = host.read(Offset::InterruptStatus);
            if (status & kVsyncBit) {
                host.write(Offset::InterruptAcknowledge, kVsyncBit);
                return status;
            }
            advance(kNanosPerMilli);
        }
        ADD_FAILURE() << "no input vertical sync";
        return 0;
    }
    void capture(uint32_t address, int lineMode, uint32_t packing)
    {
        host.write(Offset::WriteAddress, address);
        host.write(Offset::WriteControl, kStart | packing | uint32_t(lineMode) << 24);
    }
    void play(uint32_t addressOffset, uint32_t controlOffset, uint32_t address, int lineMode, bool repeat)
    {
        host.write(addressOffset, address);
        host.write(controlOffset, kStart | kFamily2 | (repeat ? kRepeat : 0) | uint32_t(lineMode) << 24);
    }
    OutputFrame lastFrame(VideoOutput output)
    {
        auto frames = box->outputFrames(output);
        return frames.empty() ? OutputFrame{} : frames.back();
    }
    void store(uint32_t address, const Picture& picture, int format)
    {
        std::vector<uint8_t> bytes = Emulator::packPicture(picture, format);
        memcpy(box->boardMemory() + address, bytes.data(), bytes.size());
    }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

struct CaptureCase {
    int standard;
    uint32_t code;
    uint32_t period;
    bool upperFirst;
    int width, height;
};

class InterlacedCaptureTest : public VideoDmaTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(InterlacedCaptureTest, WeavesBothFieldsWithStampsAndFieldBits)
{
    const CaptureCase& c = GetParam();
    runClock(c.period, false);
    Emulator::PictureSource source = [&](uint64_t frame) { return fieldsPicture(c.width, c.height, frame); };
    box->connectInput(VideoInput::Sdi, c.standard, source);
    host.write(Offset::InputSelection, 1);
    uint32_t bpl = uint32_t(Emulator::bytesPerLine(c.width, 2));
    host.write(Offset::WriteControl2, 1 | c.code << 4 | (bpl / 4) << 16);
    constexpr uint32_t kSurface = 0x100000;
    for (int field = 0; field < 2; ++field) {
        bool upper = (field == 0) == c.upperFirst;
        capture(kSurface, upper ? 0 : 1, kFamily2);
        uint32_t status = nextInputVsync();
        // After the first field the second begins (bit 24 set), after the second the first.
        EXPECT_EQ(bool(status & kFieldBit), field == 0);
        EXPECT_EQ(host.read(Offset::WriteTimeStamp), uint32_t(4 * (field + 1)));  // 4 ticks per field
    }
    EXPECT_EQ(Emulator::unpackPicture(box->boardMemory() + kSurface, c.width, c.height, 2), *source(0));
    // Without a command the vertical syncs go on, stamped, and store nothing.
    memset(box->boardMemory() + kSurface, 0, bpl);
    nextInputVsync();
    EXPECT_EQ(host.read(Offset::WriteTimeStamp), 12u);
    EXPECT_EQ(box->boardMemory()[kSurface], 0);
}

INSTANTIATE_TEST_SUITE_P(Standards, InterlacedCaptureTest,
                         ::testing::Values(CaptureCase{6, 5, 310475, true, 1920, 1080},
                                           CaptureCase{0, 16, 225654, false, 720, 486}));

TEST_F(VideoDmaTest, CapturesAProgressiveFrameInALineModeTwoCommand)
{
    runClock(310475, false);
    box->connectInput(VideoInput::Hdmi, 4);  // 720p 59.94, colour bars
    host.write(Offset::InputSelection, 2);
    host.write(Offset::WriteControl2, 1 | 6 << 4 | 77 << 16);  // the pitch does not matter for line mode 2
    capture(0x80000, 2, kFamily2 | kTenBit);
    EXPECT_FALSE(nextInputVsync() & kFieldBit);
    std::vector<uint8_t> expected = Emulator::packPicture(Picture::bars(1280, 720), 3);
    EXPECT_EQ(memcmp(box->boardMemory() + 0x80000, expected.data(), expected.size()), 0);
}

// The SDI input at 1080i 59.94 carrying 1602 frames of audio with each frame, every sample the frame's number;
// `newest` follows the last frame whose audio came.
class InputAudioTest : public VideoDmaTest {
protected:
    static constexpr uint32_t kEnabled = 0x08602000, kBlock = 16 * 512;

    void SetUp() override
    {
        VideoDmaTest::SetUp();
        runClock(310475, false);
        Emulator::ExtrasSource extras = [this](uint64_t frame) {
            newest = int32_t(frame);
            Emulator::InputFrameExtras carried;
            carried.audio.assign(1602 * 16, int32_t(frame));
            return carried;
        };
        box->connectInput(VideoInput::Sdi, 6, {}, extras);
        host.write(Offset::InputSelection, 1);
        host.write(Offset::WriteControl2, 1 | 5 << 4 | (3840 / 4) << 16);
        host.write(Offset::AudioWriteControl, kEnabled);
    }
    void captureBlock(uint32_t address)
    {
        host.write(Offset::AudioWriteAddress, address);
        host.write(Offset::AudioWriteControl, ((kEnabled & 0x2FFF0000) + kBlock + (1u << 30)) | 0x90000000);
    }
    void fields(int count)
    {
        for (int field = 0; field < count; ++field)
            nextInputVsync();
    }
    // Advances to the end of the block under way and acknowledges it.
    void blockWritten()
    {
        for (int ms = 0; ms < 20 && !(host.read(Offset::InterruptStatus) & 1u); ++ms)
            advance(kNanosPerMilli);
        EXPECT_TRUE(host.read(Offset::InterruptStatus) & 1u);
        host.write(Offset::InterruptAcknowledge, 1u);
    }

    std::atomic<int32_t> newest{-1};
};

// The audio a captured input carries with each frame does not pile up while the audio write engine is idle, nor
// does what an earlier capture left: a capture's first block starts with the sound heard a frame before it starts
// (the frame's sound comes whole, at the end of its first field), in step with the pictures.
TEST_F(InputAudioTest, PassesByWhileTheAudioCaptureIsIdle)
{
    fields(20);
    captureBlock(0x200000);
    blockWritten();
    std::vector<Emulator::AudioBlock> captured = box->takeAudioCaptured();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].samples.front(), 9);  // frames 0 to 9 came, 9 ended as the capture started
    EXPECT_EQ(captured[0].samples.back(), 9);
    fields(20);  // the capture took half of frame 9: the rest was left
    captureBlock(0x200000);
    blockWritten();
    captured = box->takeAudioCaptured();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].samples.front(), newest);
}

// The driver serves each block's interrupt a few milliseconds late, now and then later than a block lasts: its next
// command carries the run on, so the blocks follow each other without a gap and the capture keeps up with the input.
TEST_F(InputAudioTest, CaptureServedLateKeepsUpWithTheInput)
{
    fields(4);
    captureBlock(0x200000);
    for (int block = 1; block < 300; ++block) {
        blockWritten();
        advance((block % 50 ? 3 : 25) * kNanosPerMilli);
        captureBlock(0x200000 + uint32_t(block % 10) * 4 * kBlock);
    }
    blockWritten();
    std::vector<Emulator::AudioBlock> captured = box->takeAudioCaptured();
    ASSERT_EQ(captured.size(), 64u);
    for (size_t i = 1; i < captured.size(); ++i)
        EXPECT_EQ(captured[i].start, captured[i - 1].end) << i;
    EXPECT_GE(captured.back().samples.back(), newest - 3);
}

TEST_F(VideoDmaTest, NoVerticalSyncWithoutASignalOfTheExpectedStandard)
{
    box->connectInput(VideoInput::Sdi, 6);
    host.write(Offset::InputSelection, 1);
    host.write(Offset::WriteControl2, 1 | 3 << 4);  // expects 1080i 50
    advance(100 * kNanosPerMilli);
    EXPECT_FALSE(host.read(Offset::InterruptStatus) & kVsyncBit);
    host.write(Offset::WriteControl2, 1 | 5 << 4);
    host.write(Offset::InputSelection, 2);  // HDMI: nothing connected
    advance(100 * kNanosPerMilli);
    EXPECT_FALSE(host.read(Offset::InterruptStatus) & kVsyncBit);
    host.write(Offset::InputSelection, 1);
    advance(17 * kNanosPerMilli);
    EXPECT_TRUE(host.read(Offset::InterruptStatus) & kVsyncBit);
}

TEST_F(VideoDmaTest, MainOutputPlaysBothFieldsOfARepeatingPictureThenAPlayOncePicture)
{
    runClock(372570, true);  // 1080i 50: 200 Hz, 4 ticks per field
    host.write(Offset::MainEnable, 1 | 3 << 4);
    box->recordOutputPictures(VideoOutput::Main, 4);
    store(0x200000, *fieldsPicture(1920, 1080, 0), 2);
    play(Offset::MainAddress, Offset::MainControl, 0x200000, 0, true);
    const Colour upper{100, 300, 700}, lower{600, 700, 300};
    for (int sync = 1; sync <= 3; ++sync) {
        advance(20 * kNanosPerMilli);
        OutputFrame frame = lastFrame(VideoOutput::Main);
        EXPECT_EQ(frame.counter, uint32_t(4 * sync));
        EXPECT_EQ(frame.vsync, uint64_t(sync));
        EXPECT_EQ(frame.lines, 540);
        EXPECT_EQ(frame.field, sync % 2 ? 0 : 1);
        EXPECT_EQ(frame.pixel(960, 100), sync % 2 ? upper : lower);
    }
    play(Offset::MainAddress, Offset::MainControl, 0x200000, 1, false);
    advance(20 * kNanosPerMilli);
    EXPECT_EQ(lastFrame(VideoOutput::Main).pixel(0, 0), lower);
    advance(20 * kNanosPerMilli);
    OutputFrame after = lastFrame(VideoOutput::Main);
    EXPECT_FALSE(after.picture);
    EXPECT_EQ(after.pixel(0, 0), Emulator::kBlack);
    EXPECT_EQ(box->outputFrames(VideoOutput::Main).size(), 5u);
}

TEST_F(VideoDmaTest, ForcedColourReplacesThePicture)
{
    runClock(372570, true);
    host.write(Offset::MainEnable, 1 | 3 << 4);
    box->recordOutputPictures(VideoOutput::Main, 1);
    store(0x200000, Picture(1920, 1080, Emulator::kWhite), 2);
    play(Offset::MainAddress, Offset::MainControl, 0x200000, 0, true);
    host.write(Offset::MainColour2, 0x40 | 0x8000);
    host.write(Offset::MainColour1, 0x02000200 | 0x80008000);
    advance(20 * kNanosPerMilli);
    EXPECT_EQ(lastFrame(VideoOutput::Main).pixel(5, 5), Emulator::kBlack);
    host.write(Offset::MainColour2, 0x40);
    host.write(Offset::MainColour1, 0x02000200);
    advance(20 * kNanosPerMilli);
    EXPECT_EQ(lastFrame(VideoOutput::Main).pixel(5, 5), Emulator::kWhite);
}

// The HDMI connector sends the engine's picture as full-range RGB, each colour through its lookup table, unless
// register 179 bit 29 bypasses the tables.
TEST_F(VideoDmaTest, HdmiConnectorShowsThePictureThroughTheLookupTables)
{
    constexpr uint32_t kConnectorControl = 0x800, kHdmiOnShowingMain = 0x300;
    constexpr uint32_t kStrobe = 1u << 20, kBypass = 1u << 29;
    runClock(372570, true);
    host.write(Offset::MainEnable, 1 | 3 << 4);
    box->recordOutputPictures(VideoOutput::Main, 1);
    Picture picture(1920, 1080, Emulator::kWhite);
    const Colour grey{504, 512, 512};  // exact in 8 bits
    for (int y = 0; y < 1080; ++y) {
        for (int x = 640; x < 1280; ++x)
            picture.at(x, y) = x < 960 ? Emulator::kBlack : grey;
    }
    store(0x200000, picture, 2);
    play(Offset::MainAddress, Offset::MainControl, 0x200000, 0, true);
    advance(20 * kNanosPerMilli);
    EXPECT_EQ(box->hdmiPicture().standard, -1) << "the connector is off";

    host.write(kConnectorControl, kHdmiOnShowingMain);
    const uint16_t greyCode = Emulator::toRgb10(grey, true).r;
    const struct {
        uint32_t port;
        uint32_t index, value;
    } entries[] = {{Offset::RedLookup, 1023, 500}, {Offset::GreenLookup, 1023, 600}, {Offset::BlueLookup, 1023, 700},
                   {Offset::RedLookup, 0, 11},     {Offset::GreenLookup, greyCode, 42}};
    for (const auto& e : entries)
        host.write(e.port, e.index | e.value << 10 | kStrobe);
    advance(20 * kNanosPerMilli);
    Emulator::HdmiPicture hdmi = box->hdmiPicture();
    ASSERT_EQ(hdmi.width, 1920);
    ASSERT_EQ(hdmi.pixels.size(), size_t(hdmi.width) * hdmi.lines);
    EXPECT_EQ(hdmi.at(100, 10), (Emulator::Rgb10{500, 600, 700}));
    EXPECT_EQ(hdmi.at(700, 10), (Emulator::Rgb10{11, 0, 0}));
    EXPECT_EQ(hdmi.at(1000, 10), (Emulator::Rgb10{0, 42, 0}));

    host.write(Offset::RedLookup, kBypass);
    hdmi = box->hdmiPicture();
    EXPECT_EQ(hdmi.at(100, 10), (Emulator::Rgb10{1023, 1023, 1023}));
    EXPECT_EQ(hdmi.at(700, 10), (Emulator::Rgb10{0, 0, 0}));
    EXPECT_EQ(hdmi.at(1000, 10), (Emulator::Rgb10{greyCode, greyCode, greyCode}));
}

TEST_F(VideoDmaTest, SecondaryOutputPlaysAFieldStoredLineByLine)
{
    runClock(225654, false);  // NTSC timing: 4 ticks per field
    host.write(Offset::SecondaryEnable, 1 | 16 << 4);
    box->recordOutputPictures(VideoOutput::Secondary, 1);
    Picture field(720, 243);
    for (int x = 0; x < 720; ++x)
        field.at(x, 242) = Emulator::kWhite;
    store(0x300000, field, 2);
    play(Offset::SecondaryAddress, Offset::SecondaryControl, 0x300000, 2, true);
    advance(17 * kNanosPerMilli);
    OutputFrame frame = lastFrame(VideoOutput::Secondary);
    EXPECT_EQ(frame.lines, 243);
    EXPECT_EQ(frame.field, 0);  // an odd vertical sync carries NTSC's second field: the upper one
    EXPECT_EQ(frame.pixel(700, 242), Emulator::kWhite);
    EXPECT_EQ(frame.pixel(700, 241), Emulator::kBlack);
    EXPECT_TRUE(box->outputFrames(VideoOutput::Main).empty());
}

TEST_F(VideoDmaTest, ProgressiveOutputPlaysWholeFramesAndRefusesPicturesBeyondMemory)
{
    runClock(372570, true);  // 720p 50: 4 ticks per frame
    host.write(Offset::MainEnable, 1 | 8 << 4);
    box->recordOutputPictures(VideoOutput::Main, 1);
    store(0, Picture::bars(1280, 720), 2);
    play(Offset::MainAddress, Offset::MainControl, 0, 2, true);
    advance(20 * kNanosPerMilli);
    OutputFrame frame = lastFrame(VideoOutput::Main);
    EXPECT_EQ(frame.field, -1);
    std::vector<uint8_t> bars = Emulator::packPicture(Picture::bars(1280, 720), 2);
    EXPECT_EQ(frame.toPicture(), Emulator::unpackPicture(bars.data(), 1280, 720, 2));
    play(Offset::MainAddress, Offset::MainControl, 0x4000000 - 0x80000, 2, true);
    advance(20 * kNanosPerMilli);
    EXPECT_FALSE(lastFrame(VideoOutput::Main).picture);
    EXPECT_TRUE(log.contains("reaches beyond board memory"));
}

// A tap that takes only some outputs is handed only their frames, and the engine of an output it leaves reads no
// lines for it (that pixel work is the clock's own time); once it takes that output too, its frames come whole.
TEST_F(VideoDmaTest, AnOutputTheTapDoesNotWantIsNotRead)
{
    runClock(225654, false);
    host.write(Offset::MainEnable, 1 | 16 << 4);
    host.write(Offset::SecondaryEnable, 1 | 16 << 4);
    store(0x300000, Picture::bars(720, 486), 2);
    play(Offset::MainAddress, Offset::MainControl, 0x300000, 2, true);
    play(Offset::SecondaryAddress, Offset::SecondaryControl, 0x300000, 2, true);
    std::atomic<bool> takeSecondary{false};
    std::atomic<int> frames[2] = {0, 0};
    std::atomic<int> withoutLines{0};
    Emulator::OutputTap tap;
    tap.wants = [&](VideoOutput output, const Emulator::OutputConnectors&) {
        return output == VideoOutput::Main || takeSecondary;
    };
    tap.frame = [&](VideoOutput output, OutputFrame& frame, const Emulator::OutputConnectors&) {
        frames[output == VideoOutput::Main ? 0 : 1]++;
        withoutLines += frame.picture && frame.bytes.empty() ? 1 : 0;
    };
    box->setOutputTap(std::move(tap));
    advance(50 * kNanosPerMilli);
    EXPECT_GE(frames[0].load(), 2);
    EXPECT_EQ(frames[1].load(), 0);
    takeSecondary = true;
    advance(50 * kNanosPerMilli);
    EXPECT_GE(frames[1].load(), 2);
    EXPECT_EQ(withoutLines.load(), 0);
    box->setOutputTap({});
}

// Addresses off a 128-byte boundary are refused: the output keeps its picture, the capture stores nothing.
TEST_F(VideoDmaTest, MisalignedCommandsAreIgnored)
{
    runClock(372570, true);
    host.write(Offset::MainEnable, 1 | 8 << 4);
    play(Offset::MainAddress, Offset::MainControl, 0x1000, 2, true);
    advance(20 * kNanosPerMilli);
    play(Offset::MainAddress, Offset::MainControl, 0x2040, 2, true);
    advance(20 * kNanosPerMilli);
    EXPECT_EQ(lastFrame(VideoOutput::Main).address, 0x1000u);
    EXPECT_TRUE(log.contains("main read engine: command at 0x00002040 is not 128-byte aligned: ignored"));

    box->connectInput(VideoInput::Hdmi, 3);  // 720p 50
    host.write(Offset::InputSelection, 2);
    host.write(Offset::WriteControl2, 1 | 8 << 4);
    memset(box->boardMemory() + 0x80000, 0xAB, 0x10000);
    capture(0x80040, 2, kFamily2);
    EXPECT_FALSE(host.read(Offset::WriteControl) & kStart);
    nextInputVsync();
    EXPECT_EQ(box->boardMemory()[0x80040], 0xAB);
    EXPECT_TRUE(log.contains("video write command at 0x00080040 is not 128-byte aligned: ignored"));
}

TEST_F(VideoDmaTest, StoppedClockOrDisabledEngineShowsNothing)
{
    host.write(Offset::MainEnable, 1 | 3 << 4);
    advance(100 * kNanosPerMilli);  // no tick period: no vertical sync
    runClock(372570, true);
    host.write(Offset::MainEnable, 3 << 4);
    advance(100 * kNanosPerMilli);
    EXPECT_TRUE(box->outputFrames(VideoOutput::Main).empty());
    host.write(Offset::MainEnable, 1 | 3 << 4);
    advance(100 * kNanosPerMilli);
    EXPECT_EQ(box->outputFrames(VideoOutput::Main).size(), 5u);
}

}  // namespace
}  // namespace EmulatorTest
