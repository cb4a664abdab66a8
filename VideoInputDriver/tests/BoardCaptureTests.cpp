// Capture end to end: a moving picture on the emulated box's SDI input, the video input driver on the board's own
// input controller, and a capturing program that maps the ring and takes each frame as it comes.
#include <Hl40Testing/ProgramTest.h>

#include <IOKit/IOWorkLoop.h>

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <KernelHost/Machine.h>

#include "HL40Driver.h"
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

constexpr Machine::Time kTick = Machine::kNanosPerSecond / 240;

struct Frame {
    int64_t number;
    uint32_t repeat;
    uint64_t address;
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
    }

    // Runs `change` on the board's input controller, on the board's work loop.
    void onController(void (*change)(com_velnor_kdt_Quarnheim::VideoInputController*, uint32_t), uint32_t value)
    {
        auto* board = OSDynamicCast(com_velnor_kdt_HL40Driver, machine().boxDevice(0)->getClient());
        ASSERT_NE(board, nullptr);
        board->getWorkLoop()->runAction(
            [](OSObject* owner, void* action, void* argument, void*, void*) -> IOReturn {
                auto* controller = static_cast<com_velnor_kdt_HL40Driver*>(owner)->getVideoInputController();
                reinterpret_cast<void (*)(com_velnor_kdt_Quarnheim::VideoInputController*, uint32_t)>(action)(
                    controller, uint32_t(uintptr_t(argument)));
                return kIOReturnSuccess;
            },
            board, reinterpret_cast<void*>(change), reinterpret_cast<void*>(uintptr_t(value)));
    }

    // A moving picture of `standard` on the SDI input, which the board captures from; the input standard the
    // user chose (the capture mode's own by default) decides whether the driver scales. Pictures are scaled
    // whole, not letterboxed, so that the number at their top stays at the top.
    void feedSdi(VideoStandardEnum standard, int width, int height, UserInputStandardEnum chosen)
    {
        box().connectInput(Emulator::VideoInput::Sdi, int(standard), Emulator::MovingInput(width, height).source());
        onController([](auto* controller, uint32_t) { controller->setVideoInputSource(kVideoInputSourceSDI); }, 0);
        onController([](auto* controller, uint32_t value) {
            controller->setVideoInputResolution(UserInputStandardEnum(value));
        }, chosen);
        onController([](auto* controller, uint32_t) {
            controller->setAspectRatioConversionMethod(kAspectRatioConversionNone);
        }, 0);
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
                frames.push_back({-1, info.repeatCount, 0});
            } else if (info.frameAddress) {
                const auto* lines = reinterpret_cast<const uint8_t*>(info.frameAddress);
                frames.push_back({Hl40Testing::frameNumberIn(lines, m_width, m_height, m_format,
                                                             info.frameSize / m_height),
                                  info.repeatCount, info.frameAddress});
                EXPECT_EQ(scalarCall(connect, kReleaseCompressBuffer, {info.frameAddress}), kIOReturnSuccess);
            }
        }
        return frames;
    }

    io_service_t service = IO_OBJECT_NULL;
    CompressDoneFrameInfo lastInfo = {};

private:
    mach_vm_address_t m_ring = 0;
    int m_width = 0;
    int m_height = 0;
    int m_format = 0;
};

struct ModeCase {
    const char* name;
    VideoStandardEnum capture;
    VideoFormatEnum format;
    VideoStandardEnum input;
    int inputWidth;
    int inputHeight;
    UserInputStandardEnum chosen;
    int64_t step;  // input frames from one captured frame to the next
};

// Every frame arrives once, in order, with its own picture: unscaled in each family and packing, and scaled
// from another standard on the input.
TEST_F(BoardCaptureTest, EachModeDeliversEveryFrameInOrder)
{
    const ModeCase cases[] = {
        {"486 8-bit", kVideoStandardNTSC, kVideoFormatYUV8BitB, kVideoStandardNTSC, 720, 486, kUserInputStandardNone, 1},
        {"720p 10-bit", kVideoStandard720p5994, kVideoFormatYUV10BitB, kVideoStandard720p5994, 1280, 720,
         kUserInputStandardNone, 1},
        {"1080i 8-bit", kVideoStandard1080i5994, kVideoFormatYUV8BitB, kVideoStandard1080i5994, 1920, 1080,
         kUserInputStandardNone, 1},
        {"1080p 10-bit", kVideoStandard1080p2997, kVideoFormatYUV10BitB, kVideoStandard1080p2997, 1920, 1080,
         kUserInputStandardNone, 1},
        {"1080i scaled from 720p", kVideoStandard1080i5994, kVideoFormatYUV8BitB, kVideoStandard720p5994, 1280, 720,
         kUserInputStandard720p, 2},
        {"486 scaled from 1080i", kVideoStandardNTSC, kVideoFormatYUV10BitB, kVideoStandard1080i5994, 1920, 1080,
         kUserInputStandard1080, 1},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        feedSdi(c.input, c.inputWidth, c.inputHeight, c.chosen);
        const io_connect_t connect = startCapture(mach_task_self(), c.capture, c.format);
        const std::vector<Frame> frames = take(connect, 8);
        ASSERT_EQ(frames.size(), 8u);
        for (size_t i = 1; i < frames.size(); i++) {
            EXPECT_EQ(frames[i].repeat, 1u) << i;
            EXPECT_EQ(frames[i].number, frames[i - 1].number + c.step) << i;
        }
        closeConnection(connect);
    }
}

}  // namespace
