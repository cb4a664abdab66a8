// The capture soak on the emulated box: a 1080i59.94 input taken by a program that takes every frame as it comes,
// for HL40_CAPTURE_SOAK_SECONDS of machine time.
#include "BoardCaptureTest.h"

#include <cstdlib>

#include <Emulator/Box.h>
#include <Emulator/MovingInput.h>
#include <KernelHost/Machine.h>

namespace {

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace VideoInputTesting;

// Machine seconds of the test suite's run; an hour is 3600. Under the sanitizers, which look for races and bad
// memory rather than for frames lost over time, a tenth of it: two minutes take three to twenty of real time there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kDefaultSeconds = 12;
#else
constexpr uint64_t kDefaultSeconds = 120;
#endif

uint64_t soakSeconds()
{
    const char* setting = std::getenv("HL40_CAPTURE_SOAK_SECONDS");
    return setting ? std::strtoull(setting, nullptr, 10) : kDefaultSeconds;
}

uint64_t timecodeOf(int64_t frame)
{
    const Emulator::TimecodeWords words = Emulator::MovingInput::timecode(uint64_t(frame), 30);
    return uint64_t(words[1]) << 32 | words[0];
}

// Every frame once, in order, its own picture and timecode, its time stamp one frame period after the one
// before; the program asks once a clock tick and hands each frame back at once.
TEST_F(BoardCaptureTest, SoakAt1080iLosesAndRepeatsNoFrame)
{
    const uint64_t count = soakSeconds() * 30000 / 1001;
    // The preview is not looked at: copying it at every sync would cost as much as the capture.
    box().recordOutputPictures(Emulator::VideoOutput::Main, 0);
    feedSdi(kVideoStandard1080i5994, 1920, 1080, kUserInputStandardNone);
    const io_connect_t connect = startCapture(mach_task_self(), kVideoStandard1080i5994, kVideoFormatYUV8BitB);
    std::optional<Frame> last;
    uint64_t taken = 0;
    const Machine::Time limit = Machine::Time(count + 8) * kFramePeriod1080i;
    for (Machine::Time passed = 0; passed < limit && taken < count; passed += kTick) {
        followInputTimecode(30);
        run(kTick);
        const std::optional<Frame> frame = takeOne(connect);
        if (!frame) {
            continue;
        }
        ASSERT_EQ(frame->repeat, 1u) << "frame " << taken;
        ASSERT_EQ(frame->timecode, timecodeOf(frame->number)) << "frame " << taken;
        if (last) {
            ASSERT_EQ(frame->number, last->number + 1) << "frame " << taken;
            ASSERT_EQ(frame->stamp - last->stamp, kTicksPerFrame1080i) << "frame " << taken;
        }
        last = frame;
        taken++;
    }
    EXPECT_EQ(taken, count);
}

}  // namespace
