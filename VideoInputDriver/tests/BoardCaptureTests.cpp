// Capture end to end: a moving picture on the emulated box's SDI input, the video input driver on the board's own
// input controller, and a capturing program that maps the ring and takes each frame as it comes.
#include <Hl40Testing/ProgramTest.h>

#include <atomic>
#include <functional>

#include <AudioDevice/AudioDevice.h>
#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>
#include <KernelHost/Machine.h>

#include <DriverHelpers/ControllerTypes.h>
#include <DriverHelpers/VideoStandards.h>

#include "HL40UserSettings.h"
#include "VideoInputDriver.h"
#include "VideoInputTypes.h"

namespace {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

enum Selector : uint32_t {
    kCompressDone = 0,
    kReleaseCompressBuffer = 1,
    kSetCompressionOnOff = 2,
    kGetDigitizerRect = 3,
    kGetNumberOfModes = 5,
    kGetModeDescriptor = 6,
    kSetVideoMode = 7,
};

// The user-settings service's selectors that choose the input.
enum SettingsSelector : uint32_t {
    kSetVideoInputSource = 19,
    kSetVideoInputResolution = 23,
    kSetAspectRatioConversionMethodForInput = 25,
};

constexpr Machine::Time kTick = Machine::kNanosPerSecond / 240;
// A frame of 1080i59.94, in machine time and in board clock ticks.
constexpr Machine::Time kFramePeriod1080i = Machine::kNanosPerSecond * 1001 / 30000;
constexpr uint32_t kTicksPerFrame1080i = 8;

struct Frame {
    int64_t number;
    uint32_t repeat;
    uint64_t address;
    uint32_t stamp;  // board clock ticks
};

class BoardCaptureTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        // The board finishes its start-up before the first call.
        run(Machine::kNanosPerSecond / 2);
        service = serviceOf("com_velnor_kdt_VideoInputDriver");
        ASSERT_NE(service, IO_OBJECT_NULL);
        box().recordOutputPictures(Emulator::VideoOutput::Main, 1);
    }

    // A moving picture of `standard` on the SDI input, chosen as the capture source the way a program chooses
    // it, through the user-settings service (the genlock follows the chosen input); the input standard the user
    // chose (the capture mode's own by default) decides whether the driver scales. Pictures are scaled whole,
    // not letterboxed, so that the number at their top stays at the top.
    void feedSdi(VideoStandardEnum standard, int width, int height, UserInputStandardEnum chosen)
    {
        connectSdi(standard, width, height);
        const io_service_t settingsService = serviceOf("com_velnor_kdt_HL40UserSettingsDevice");
        ASSERT_NE(settingsService, IO_OBJECT_NULL);
        const io_connect_t settings = openConnection(settingsService);
        EXPECT_EQ(scalarCall(settings, kSetVideoInputSource, {kVideoInputSourceSDI}), kIOReturnSuccess);
        EXPECT_EQ(scalarCall(settings, kSetVideoInputResolution, {chosen}), kIOReturnSuccess);
        EXPECT_EQ(scalarCall(settings, kSetAspectRatioConversionMethodForInput, {kAspectRatioConversionNone}),
                  kIOReturnSuccess);
        closeConnection(settings);
        // The genlock locks to the input a little later.
        run(Machine::kNanosPerSecond / 4);
    }

    void connectSdi(VideoStandardEnum standard, int width, int height)
    {
        box().connectInput(Emulator::VideoInput::Sdi, int(standard), Emulator::MovingInput(width, height).source());
    }

    uint64_t modeIndex(io_connect_t connect, VideoStandardEnum standard, VideoFormatEnum format)
    {
        uint64_t count = 0;
        EXPECT_EQ(scalarCall(connect, kGetNumberOfModes, {}, &count), kIOReturnSuccess);
        for (uint64_t index = 0; index < count; index++) {
            VideoMode mode = {};
            size_t size = sizeof(mode);
            EXPECT_EQ(IOConnectCallMethod(connect, kGetModeDescriptor, &index, 1, nullptr, 0, nullptr, nullptr, &mode,
                                          &size),
                      kIOReturnSuccess);
            if (mode.standard == standard && mode.format == format) {
                return index;
            }
        }
        ADD_FAILURE() << "no capture mode of standard " << standard << " and format " << format;
        return count;
    }

    // A capturing program's start: open, map the ring, set the mode, switch capture on.
    io_connect_t startCapture(task_port_t owner, VideoStandardEnum standard, VideoFormatEnum format)
    {
        const io_connect_t connect = openConnection(service, owner);
        mach_vm_size_t size = 0;
        EXPECT_EQ(IOConnectMapMemory(connect, 1, owner, &m_ring, &size, kIOMapAnywhere), kIOReturnSuccess);
        const uint64_t mode = modeIndex(connect, standard, format);
        withTimeRunning([&] { EXPECT_EQ(scalarCall(connect, kSetVideoMode, {mode}), kIOReturnSuccess); });
        // The genlock locks again to the input once the mode set its standard; capture starts after.
        run(Machine::kNanosPerSecond / 4);
        EXPECT_EQ(scalarCall(connect, kSetCompressionOnOff, {1}), kIOReturnSuccess);
        Rect rect = {};
        size_t rectSize = sizeof(rect);
        EXPECT_EQ(IOConnectCallStructMethod(connect, kGetDigitizerRect, nullptr, 0, &rect, &rectSize),
                  kIOReturnSuccess);
        m_width = rect.right - rect.left;
        m_height = rect.bottom - rect.top;
        m_format = int(format);
        return connect;
    }

    static IOReturn compressDone(io_connect_t connect, CompressDoneFrameInfo* info)
    {
        size_t size = sizeof(*info);
        return IOConnectCallStructMethod(connect, kCompressDone, nullptr, 0, info, &size);
    }

    // Asks once a clock tick for `count` frames (or drop markers), handing each frame back once its number was
    // read, for at most `limit` of machine time.
    std::vector<Frame> take(io_connect_t connect, size_t count, Machine::Time limit = Machine::kNanosPerSecond)
    {
        std::vector<Frame> frames;
        for (Machine::Time passed = 0; passed < limit && frames.size() < count; passed += kTick) {
            run(kTick);
            CompressDoneFrameInfo info = {};
            EXPECT_EQ(compressDone(connect, &info), kIOReturnSuccess);
            lastInfo = info;
            if (info.repeatCount == kDroppedFrameMarker) {
                frames.push_back({-1, info.repeatCount, 0, 0});
            } else if (info.frameAddress) {
                m_frameSize = info.frameSize;
                frames.push_back({numberAt(info.frameAddress), info.repeatCount, info.frameAddress,
                                  stampOf(info.frameAddress)});
                EXPECT_EQ(scalarCall(connect, kReleaseCompressBuffer, {info.frameAddress}), kIOReturnSuccess);
            }
        }
        return frames;
    }

    // Runs `look` on the capture driver, on its work loop.
    void onDriver(const std::function<void(const com_velnor_kdt_VideoInputDriver*)>& look)
    {
        auto* driver = OSDynamicCast(com_velnor_kdt_VideoInputDriver, findService("com_velnor_kdt_VideoInputDriver"));
        ASSERT_NE(driver, nullptr);
        driver->getCommandGate()->runAction(
            [](OSObject*, void* argument, void* driverArgument, void*, void*) -> IOReturn {
                (*static_cast<const std::function<void(const com_velnor_kdt_VideoInputDriver*)>*>(argument))(
                    static_cast<com_velnor_kdt_VideoInputDriver*>(driverArgument));
                return kIOReturnSuccess;
            },
            const_cast<void*>(static_cast<const void*>(&look)), driver);
    }

    // The board clock time stamp the driver gave the frame lent at `address`.
    uint32_t stampOf(uint64_t address)
    {
        uint32_t stamp = 0;
        onDriver([&](const com_velnor_kdt_VideoInputDriver* driver) {
            EXPECT_TRUE(driver->frameTimeStamp(address - m_ring, &stamp));
        });
        return stamp;
    }

    // The number of the frame at `address` in the mapped ring.
    int64_t numberAt(uint64_t address) const
    {
        return Hl40Testing::frameNumberIn(reinterpret_cast<const uint8_t*>(address), m_width, m_height, m_format,
                                          m_frameSize / m_height);
    }

    io_service_t service = IO_OBJECT_NULL;
    CompressDoneFrameInfo lastInfo = {};

private:
    mach_vm_address_t m_ring = 0;
    int m_width = 0;
    int m_height = 0;
    int m_format = 0;
    uint32_t m_frameSize = 0;
};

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
        EXPECT_EQ(scalarCall(connect, kSetCompressionOnOff, {0}), kIOReturnSuccess);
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
    ASSERT_EQ(audio->startInput([&](const float*, uint32_t frames, uint64_t) { recorded += frames; }),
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
        EXPECT_NE(scalarCall(connect, kSetCompressionOnOff, {0}), kIOReturnSuccess);
        EXPECT_NE(scalarCall(connect, kReleaseCompressBuffer, {frames[1].address}), kIOReturnSuccess);
    });
    EXPECT_EQ(numberAt(frames[1].address), frames[1].number);
}

}  // namespace
