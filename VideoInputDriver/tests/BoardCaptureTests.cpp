// Capture end to end: a moving picture on the emulated box's SDI input, the video input driver on the board's own
// input controller, and a capturing program that maps the ring and takes each frame as it comes.
#include "BoardCaptureTest.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>

#include <AudioDevice/AudioDevice.h>
#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <KernelHost/Machine.h>

namespace {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace VideoInputTesting;

struct ModeCase {
    const char* name;
    VideoStandardEnum capture;
    VideoFormatEnum format;
    VideoStandardEnum input;
    int inputWidth;
    int inputHeight;
    UserInputStandardEnum chosen;
    int64_t step;             // input frames from one captured frame to the next
    uint32_t ticksPerFrame;  // board clock ticks from one captured frame's time stamp to the next
};

// Every frame arrives once, in order, with its own picture and a time stamp one frame period after the one
// before: unscaled in each family and packing, and scaled from another standard on the input.
TEST_F(BoardCaptureTest, EachModeDeliversEveryFrameInOrder)
{
    const ModeCase cases[] = {
        {"486 8-bit", kVideoStandardNTSC, kVideoFormatYUV8BitB, kVideoStandardNTSC, 720, 486,
         kUserInputStandardNone, 1, 8},
        {"720p 10-bit", kVideoStandard720p5994, kVideoFormatYUV10BitB, kVideoStandard720p5994, 1280, 720,
         kUserInputStandardNone, 1, 4},
        {"1080i 8-bit", kVideoStandard1080i5994, kVideoFormatYUV8BitB, kVideoStandard1080i5994, 1920, 1080,
         kUserInputStandardNone, 1, 8},
        {"1080p 10-bit", kVideoStandard1080p2997, kVideoFormatYUV10BitB, kVideoStandard1080p2997, 1920, 1080,
         kUserInputStandardNone, 1, 8},
        {"1080i scaled from 720p", kVideoStandard1080i5994, kVideoFormatYUV8BitB, kVideoStandard720p5994, 1280, 720,
         kUserInputStandard720p, 2, 8},
        {"486 scaled from 1080i", kVideoStandardNTSC, kVideoFormatYUV10BitB, kVideoStandard1080i5994, 1920, 1080,
         kUserInputStandard1080, 1, 8},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        feedSdi(c.input, c.inputWidth, c.inputHeight, c.chosen);
        const io_connect_t connect = startCapture(mach_task_self(), c.capture, c.format);
        const std::vector<Frame> frames = take(connect, 5);
        ASSERT_EQ(frames.size(), 5u);
        for (size_t i = 1; i < frames.size(); i++) {
            EXPECT_EQ(frames[i].repeat, 1u) << i;
            EXPECT_EQ(frames[i].number, frames[i - 1].number + c.step) << i;
            EXPECT_EQ(frames[i].stamp - frames[i - 1].stamp, c.ticksPerFrame) << i;
        }
        // Nothing moves while the connection closes with machine time running.
        EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
        box().disconnectInput(Emulator::VideoInput::Sdi);
        closeConnection(connect);
    }
}

// The preview on the main output shows what is captured, and every frame carries the input's timecode.
TEST_F(BoardCaptureTest, ThePreviewFollowsTheCaptureAndFramesCarryTheTimecode)
{
    const Emulator::TimecodeWords timecode = Emulator::MovingInput::timecode(3725, 60);
    box().setTimecodes(timecode, std::nullopt);
    feedSdi(kVideoStandard720p5994, 1280, 720, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard720p5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> before = take(connect, 4);
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(lastInfo.timecode.isTimecode0Valid, 1u);
    EXPECT_EQ(lastInfo.timecode.timecode0, uint64_t(timecode[1]) << 32 | timecode[0]);
    const Emulator::OutputFrame preview = box().outputFrames(Emulator::VideoOutput::Main).back();
    EXPECT_EQ(preview.standard, int(kVideoStandard720p5994));
    const int64_t previewed = Hl40Testing::frameNumberIn(preview.bytes.data(), preview.width, preview.lines,
                                                         preview.format,
                                                         Emulator::bytesPerLine(preview.width, preview.format));
    EXPECT_GE(previewed, before.front().number);
    EXPECT_LE(previewed, before.back().number + 1);
}


// A movie FFmpeg made of numbered pictures, with a timecode track, on the SDI input in place of the moving
// pattern: each frame the box takes is the movie's next, with the movie's timecode.
TEST_F(BoardCaptureTest, AMovieOnTheInputReachesTheRingFrameAfterFrameWithItsTimecode)
{
    constexpr int kWidth = 1280, kHeight = 720, kFrames = 12;
    char folder[] = "/tmp/hl40-movie-input-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string movie = std::string(folder) + "/numbered.mov";
    makeNumberedMovie(movie, kWidth, kHeight, kFrames);
    feedSdi(kVideoStandard720p5994, kWidth, kHeight, kUserInputStandardNone);
    ASSERT_TRUE(machine().setInputSignal(0, Emulator::VideoInput::Sdi, int(kVideoStandard720p5994), movie));
    run(Machine::kNanosPerSecond / 4);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard720p5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> frames = take(connect, 6);
    ASSERT_EQ(frames.size(), 6u);
    const uint64_t start = ((1 * 3600 + 2 * 60 + 3) * 60) + 4;
    for (size_t i = 0; i < frames.size(); i++) {
        ASSERT_GE(frames[i].number, 0) << i;
        ASSERT_LT(frames[i].number, kFrames) << i;
        if (i > 0) {
            EXPECT_EQ(frames[i].number, (frames[i - 1].number + 1) % kFrames) << i;
        }
        const Emulator::TimecodeWords words = Emulator::MovingInput::timecode(start + uint64_t(frames[i].number), 60);
        EXPECT_EQ(frames[i].inputTimecode, uint64_t(words[1]) << 32 | words[0]) << i;
    }
    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
    box().disconnectInput(Emulator::VideoInput::Sdi);
    closeConnection(connect);
    std::filesystem::remove_all(folder);
}

// The movie-fed input comes back after each upset of its path, and keeps the machine's time throughout: frames
// the work loop was too late for, a client away while the ring filled, a slow bus master, a client that goes away
// mid-capture and a new one a moment later. The input never waits for the box, so the numbers read back jump over
// every period nobody took.
TEST_F(BoardCaptureTest, AMovieOnTheInputComesBackAfterEachUpsetSkippingThePeriodsNobodyTook)
{
    constexpr int kWidth = 320, kHeight = 180, kFrames = 300;
    constexpr Machine::Time kPeriod = Machine::kNanosPerSecond * 1001 / 60000;
    char folder[] = "/tmp/hl40-movie-input-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string movie = std::string(folder) + "/numbered.mov";
    makeNumberedMovie(movie, kWidth, kHeight, kFrames);
    feedSdi(kVideoStandard720p5994, 1280, 720, kUserInputStandardNone);
    ASSERT_TRUE(machine().setInputSignal(0, Emulator::VideoInput::Sdi, int(kVideoStandard720p5994), movie));
    // Each frame's number is the one before it plus the periods it stands for: every loss is counted.
    const auto expectInOrder = [](int64_t before, const std::vector<Frame>& frames, const char* after) {
        ASSERT_EQ(frames.size(), 4u) << after;
        for (const Frame& frame : frames) {
            if (before >= 0) {
                EXPECT_EQ(frame.number, (before + int64_t(frame.repeat)) % kFrames) << after;
            }
            before = frame.number;
        }
    };
    // Each frame is taken within a tick or two of its arrival while the ring is not behind: the machine's time
    // between two such takes is that between their frames.
    io_connect_t connect = startCapture(mach_task_self(), kVideoStandard720p5994, kVideoFormatYUV8BitB);
    std::vector<Frame> frames = take(connect, 1);
    const int64_t firstNumber = frames.empty() ? -1 : frames.front().number;
    const Machine::Time firstAt = Machine::Clock::get().now();
    std::vector<Frame> later = take(connect, 3);
    frames.insert(frames.end(), later.begin(), later.end());
    expectInOrder(-1, frames, "at the start");

    runWithWorkLoopBusy(5 * kPeriod);
    later = take(connect, 4);
    expectInOrder(frames.back().number, later, "after the late work loop");
    frames = later;

    // A client that takes nothing for a while: the ring fills, and what it takes next says how long it was away.
    run(40 * kPeriod);
    later = take(connect, 4);
    expectInOrder(frames.back().number, later, "after the ring was full");
    frames = later;

    // A bus master slower than the input, then as fast again.
    box().setFaults({.gpDmaBytesPerSecond = 30000000});
    later = take(connect, 4);
    expectInOrder(frames.back().number, later, "with the slow bus master");
    box().setFaults({});
    frames = later;
    later = take(connect, 4);
    expectInOrder(frames.back().number, later, "after the slow bus master");
    frames = later;

    // The client goes without stopping, which stops the box's capture engine; the next one comes 40 periods later.
    // Its first frame is the movie's frame of its time: the movie went on meanwhile.
    closeConnection(connect);
    run(40 * kPeriod);
    connect = startCapture(mach_task_self(), kVideoStandard720p5994, kVideoFormatYUV8BitB);
    frames = take(connect, 1);
    const Machine::Time backAt = Machine::Clock::get().now();
    later = take(connect, 3);
    frames.insert(frames.end(), later.begin(), later.end());
    expectInOrder(-1, frames, "with a new client");
    ASSERT_FALSE(frames.empty());
    const int64_t periods = int64_t((backAt - firstAt + kPeriod / 2) / kPeriod);
    EXPECT_NEAR(double((frames.front().number - firstNumber - periods + 2 * kFrames) % kFrames), 0.0, 1.0)
        << periods << " periods passed";

    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
    box().disconnectInput(Emulator::VideoInput::Sdi);
    closeConnection(connect);
    std::filesystem::remove_all(folder);
}

// The input lost for a few frame periods, bridged by the genlock's flywheel: one drop marker per lost period, no
// stale picture as a new frame, then the pictures of the input that came back, in order.
TEST_F(BoardCaptureTest, InputLossGivesOneDropMarkerPerLostPeriodThenResumes)
{
    constexpr int kLostPeriods = 6;
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> before = take(connect, 3);
    ASSERT_EQ(before.size(), 3u);
    box().disconnectInput(Emulator::VideoInput::Sdi);
    run(kLostPeriods * kFramePeriod1080i);
    connectSdi(kVideoStandard1080i5994, 1920, 1080);
    const std::vector<Frame> after = take(connect, kLostPeriods + 4);
    ASSERT_EQ(after.size(), size_t(kLostPeriods + 4));
    for (size_t i = 0; i < after.size(); i++) {
        if (i < kLostPeriods) {
            EXPECT_EQ(after[i].repeat, kDroppedFrameMarker) << i;
            continue;
        }
        EXPECT_EQ(after[i].repeat, 1u) << i;
        if (i > kLostPeriods) {
            EXPECT_EQ(after[i].number, after[i - 1].number + 1) << i;
        }
    }
}


// Each frame stands for the input frames since the one before it, counted by the board clock, and shows one
// picture in both fields.
void expectEveryPeriodCounted(const std::vector<Frame>& frames)
{
    for (size_t i = 0; i < frames.size(); i++) {
        EXPECT_FALSE(frames[i].mixed) << "frame " << frames[i].number;
        if (i > 0) {
            EXPECT_EQ(int64_t(frames[i].repeat), frames[i].number - frames[i - 1].number) << "frame " << frames[i].number;
        }
    }
}

uint32_t largestRepeat(const std::vector<Frame>& frames)
{
    uint32_t largest = 0;
    for (const Frame& frame : frames) {
        largest = std::max(largest, frame.repeat);
    }
    return largest;
}

// The work loop busy elsewhere for some fields, as on a loaded computer: the fields that passed unseen are not
// stored, and the frames they belonged to are counted in the repeat of the next frame the client gets; no frame
// holds fields of two pictures, whether an odd or an even number of fields passed.
TEST_F(BoardCaptureTest, FramesLostWhileTheWorkLoopRanLateAreCounted)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    std::vector<Frame> frames = take(connect, 4);
    ASSERT_EQ(frames.size(), 4u);
    for (const int fields : {3, 4, 5, 8}) {
        SCOPED_TRACE(fields);
        runWithWorkLoopBusy(fields * kFramePeriod1080i / 2);
        const std::vector<Frame> after = take(connect, 6);
        ASSERT_EQ(after.size(), 6u);
        EXPECT_GT(largestRepeat(after), 1u);
        frames.insert(frames.end(), after.begin(), after.end());
    }
    expectEveryPeriodCounted(frames);
}

// A vertical sync's handler held back until the next sync has passed (a busy computer): either before it ran, that
// sync's interrupt later still, so that the handler runs a second time for a sync it has seen; or between reading
// its sync's stamp and giving its write command, so that the command goes out under the next sync. No surface goes
// to the host before the box wrote its frame, which would send the picture of five frames before under the newer
// stamp; the frame that passed while the command waited is counted lost. Interlaced, the late sync falls after a
// first field and after a second one in turn, and no frame holds fields of two pictures.
TEST_F(BoardCaptureTest, AVerticalSyncDeliveredLateSendsNoOlderPicture)
{
    struct Case {
        const char* name;
        VideoStandardEnum standard;
        int width, height;
        bool commandLate;
    };
    constexpr Machine::Time kVsyncPeriod = Machine::kNanosPerSecond * 1001 / 60000;
    for (const Case& c : {Case{"720p", kVideoStandard720p5994, 1280, 720, false},
             Case{"1080i", kVideoStandard1080i5994, 1920, 1080, false},
             Case{"720p, command late", kVideoStandard720p5994, 1280, 720, true},
             Case{"1080i, command late", kVideoStandard1080i5994, 1920, 1080, true}}) {
        SCOPED_TRACE(c.name);
        feedSdi(c.standard, c.width, c.height, kUserInputStandardNone);
        const io_connect_t connect = startCapture(mach_task_self(), c.standard, kVideoFormatYUV8BitB);
        std::vector<Frame> frames = take(connect, 4);
        ASSERT_EQ(frames.size(), 4u);
        for (int late = 0; late < 4; ++late) {
            run(late % 2 * kVsyncPeriod);
            if (c.commandLate)
                giveTheNextWriteCommandLate(kVsyncPeriod * 5 / 4);
            else
                deliverAVerticalSyncLate(kVsyncPeriod);
            const std::vector<Frame> after = take(connect, 8);
            ASSERT_EQ(after.size(), 8u);
            EXPECT_GT(largestRepeat(after), 1u);
            frames.insert(frames.end(), after.begin(), after.end());
        }
        expectEveryPeriodCounted(frames);
        EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
        box().disconnectInput(Emulator::VideoInput::Sdi);
        closeConnection(connect);
    }
}

// Copies to the host slower than the input: the board surface a copy reads is not written again before the
// copy ended, so no frame mixes two pictures; the frames that could not be copied are counted.
TEST_F(BoardCaptureTest, CopiesSlowerThanTheInputNeverMixTwoPictures)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_EQ(take(connect, 2).size(), 2u);
    // A frame's copy takes about two and a half frame periods.
    box().setFaults({.gpDmaBytesPerSecond = 50000000});
    const std::vector<Frame> frames = take(connect, 12, 3 * Machine::kNanosPerSecond);
    box().setFaults({});
    // The capture off, the copies still queued end before the box goes.
    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
    run(3 * Machine::kNanosPerSecond);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_GT(largestRepeat(frames), 1u);
    expectEveryPeriodCounted(frames);
}

// A capture switched off and on again counts from its own first frame: the stamps of the frames before it say
// nothing of the frames lost, and its first frames stand for one period each.
TEST_F(BoardCaptureTest, ACaptureStartedAgainCountsFromItsOwnFirstFrame)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_EQ(take(connect, 3).size(), 3u);
    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
    run(10 * kFramePeriod1080i);
    EXPECT_EQ(scalarCall(connect, kVideoInputSetCompressionOnOff, {1}), kIOReturnSuccess);
    const std::vector<Frame> frames = take(connect, 5);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(largestRepeat(frames), 1u);
    expectEveryPeriodCounted(frames);
}

// Setting the capture mode again while the client holds frames leaves them as they are: they are not
// overwritten nor handed out again until the client hands them back, and the capture goes on.
TEST_F(BoardCaptureTest, AModeSetWhileFramesAreLentKeepsThem)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> held = take(connect, 3, Machine::kNanosPerSecond, false);
    ASSERT_EQ(held.size(), 3u);
    const uint64_t mode = modeIndex(connect, kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    withTimeRunning([&] { EXPECT_EQ(scalarCall(connect, kVideoInputSetVideoMode, {mode}), kIOReturnSuccess); });
    const std::vector<Frame> later = take(connect, 45, 3 * Machine::kNanosPerSecond);
    ASSERT_EQ(later.size(), 45u);
    for (const Frame& frame : held) {
        EXPECT_EQ(numberAt(frame.address), frame.number);
        for (const Frame& other : later) {
            EXPECT_NE(other.address, frame.address);
        }
        EXPECT_EQ(scalarCall(connect, kVideoInputReleaseCompressBuffer, {frame.address}), kIOReturnSuccess);
    }
    const std::vector<Frame> after = take(connect, 40, 2 * Machine::kNanosPerSecond);
    ASSERT_EQ(after.size(), 40u);
    for (size_t i = 1; i < after.size(); i++) {
        EXPECT_EQ(after[i].repeat, 1u) << i;
        EXPECT_EQ(after[i].number, after[i - 1].number + 1) << i;
    }
}

// Copies the engine refused while the input ran on: each such frame is handed over as one drop marker, never as
// a picture from older bytes of the ring, and the frames around them keep their numbers.
TEST_F(BoardCaptureTest, AFailedCopyIsHandedOverAsADropMarker)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_EQ(take(connect, 35, 2 * Machine::kNanosPerSecond).size(), 35u);  // the ring has gone round once: its buffers hold older frames
    box().setFaults({.gpDmaRefused = true});
    run(3 * kFramePeriod1080i);
    box().setFaults({});
    const std::vector<Frame> frames = take(connect, 12);
    ASSERT_EQ(frames.size(), 12u);
    uint32_t markers = 0;
    uint32_t markersSincePrevious = 0;
    const Frame* previous = nullptr;
    for (const Frame& frame : frames) {
        if (frame.repeat == kDroppedFrameMarker) {
            markers++;
            markersSincePrevious++;
            continue;
        }
        EXPECT_EQ(frame.repeat, 1u);
        if (previous) {
            EXPECT_EQ(frame.number, previous->number + 1 + markersSincePrevious)
                << "frame " << frame.number << " after " << previous->number;
        }
        previous = &frame;
        markersSincePrevious = 0;
    }
    EXPECT_GE(markers, 2u);
}

// The driver stopped while copies into the ring are queued behind a slow engine: it does not wait for them, and
// their buffers (and the ring) go only once the last copy ended, which the machine's object count checks.
TEST_F(BoardCaptureTest, StopWithCopiesQueuedFreesTheirBuffersAfterThem)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> frames = take(connect, 2, Machine::kNanosPerSecond, false);
    ASSERT_EQ(frames.size(), 2u);
    // A frame's copy now takes over four seconds: the copies of the next frames wait behind it.
    box().setFaults({.gpDmaBytesPerSecond = 1000000});
    run(4 * kFramePeriod1080i);
    IOService* driver = findService("com_velnor_kdt_VideoInputDriver");
    ASSERT_NE(driver, nullptr);
    withTimeRunning([&] {
        driver->terminate();
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    });
    box().setFaults({});
    run(5 * Machine::kNanosPerSecond);
    EXPECT_EQ(numberAt(frames[1].address), frames[1].number);
    closeConnection(connect);
}

// Capture started with the audio, as a capturing program starts both: frames before the audio's first block
// are kept back, the first one handed over is the frame the audio starts in, and the frames go on one period
// apart, while the audio really records.
TEST_F(BoardCaptureTest, CaptureStartsWithTheAudio)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    // Frames come in for a while before the audio starts.
    run(5 * kFramePeriod1080i);
    std::unique_ptr<AudioDevice::Device> audio = AudioDevice::Device::open("Velnor HL40 Audio Input");
    ASSERT_NE(audio, nullptr);
    std::atomic<uint64_t> recorded{0};
    ASSERT_EQ(audio->startInput([&](const float*, uint32_t frames, uint64_t, uint64_t) { recorded += frames; }),
              kIOReturnSuccess);
    const std::vector<Frame> frames = take(connect, 5);
    ASSERT_EQ(frames.size(), 5u);
    uint32_t firstAudio = 0;
    onDriver([&](const com_velnor_kdt_VideoInputDriver* driver) {
        firstAudio = driver->getInputController()->getFirstAudioTimeStamp();
    });
    EXPECT_NE(firstAudio, 0u);
    EXPECT_NE(firstAudio, 0xFFFFFFFFu);
    EXPECT_GE(frames[0].stamp, firstAudio);
    EXPECT_LT(frames[0].stamp, firstAudio + kTicksPerFrame1080i);
    for (size_t i = 1; i < frames.size(); i++) {
        EXPECT_EQ(frames[i].repeat, 1u) << i;
        EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << i;
        EXPECT_EQ(frames[i].stamp - frames[i - 1].stamp, kTicksPerFrame1080i) << i;
    }
    EXPECT_GT(recorded.load(), 0u);
    withTimeRunning([&] { audio.reset(); });
}

// A box unplugged while a program captures: its calls fail instead of waiting for the board, the frames it
// took stay readable in its mapping, and nothing is left behind (the fixture counts the kernel's objects).
TEST_F(BoardCaptureTest, BoxRemovedDuringCaptureEndsTheCallsWithErrors)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    const std::vector<Frame> frames = take(connect, 2);
    ASSERT_EQ(frames.size(), 2u);
    withTimeRunning([&] {
        box().setFaults({.removed = true});
        machine().bus().unplug(machine().boxDevice(0));
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
        CompressDoneFrameInfo info = {};
        EXPECT_NE(compressDone(connect, &info), kIOReturnSuccess);
        EXPECT_NE(scalarCall(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);
        EXPECT_NE(scalarCall(connect, kVideoInputReleaseCompressBuffer, {frames[1].address}), kIOReturnSuccess);
    });
    EXPECT_EQ(numberAt(frames[1].address), frames[1].number);
}

// A box pulled out while a frame's copy is still in the engine: the copy never finishes, yet the driver's
// buffers and the ring go with the driver (the fixture counts the kernel's objects).
TEST_F(BoardCaptureTest, BoxRemovedWithACopyUnderWayLeavesNothingBehind)
{
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    ASSERT_EQ(take(connect, 1).size(), 1u);
    box().setFaults({.gpDmaNeverDone = true});
    run(2 * kFramePeriod1080i);
    withTimeRunning([&] {
        box().setFaults({.removed = true, .gpDmaNeverDone = true});
        machine().bus().unplug(machine().boxDevice(0));
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    });
}

}  // namespace
