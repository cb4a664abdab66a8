// Playback end to end: the video output driver on the board's own output controller, fed from user space, and
// the pictures that left the box's outputs at each vertical sync.
#include "BoardOutputFixture.h"

#include <IOKitLib/Embedded.h>

#include <Emulator/Box.h>
#include <Hl40Testing/FrameRuns.h>
#include <KernelHost/Machine.h>

#include <atomic>
#include <thread>

namespace BoardOutputTest {
namespace {

constexpr uint32_t kFrames = 4;

using Hl40Testing::Runs;

// Runs of the same number, in order, from the first showing of frame `first` on (an output shows what its
// buffers held until then).
Runs runsOf(const std::vector<int64_t>& shown, int64_t first)
{
    return Hl40Testing::runsOf(shown, [first](int64_t number) { return number == first; });
}

struct StandardCase {
    const char* name;
    VideoStandardEnum standard;
    uint16_t width;
    uint16_t height;
    size_t syncsPerFrame;
};

// Each frame shows on the main output for its fields (one sync for a progressive frame), frame after frame, the
// last one holding; the secondary output shows the same frames; every frame's transfer is reported once.
TEST_F(BoardOutputTest, EachStandardPlaysItsFramesInOrderOnBothOutputs)
{
    const StandardCase cases[] = {
        {"1080i 59.94", kVideoStandard1080i5994, 1920, 1080, 2},
        {"1080p 29.97", kVideoStandard1080p2997, 1920, 1080, 1},
        {"720p 59.94", kVideoStandard720p5994, 1280, 720, 1},
        {"486 lines", kVideoStandardNTSC, 720, 486, 2},
        {"576 lines", kVideoStandardPAL, 720, 576, 2},
    };
    int completions = 0;
    uint32_t first = 0;
    for (const StandardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const io_connect_t connect = open();
        ASSERT_EQ(setMode(connect, c.standard), kIOReturnSuccess);
        const Machine::Time start = clock.now();
        play(connect, first, kFrames, c.width, c.height, Machine::kNanosPerSecond * 3 / 10);
        for (Emulator::VideoOutput output : {Emulator::VideoOutput::Main, Emulator::VideoOutput::Secondary}) {
            const Runs runs = runsOf(shown(output, start), first);
            SCOPED_TRACE(output == Emulator::VideoOutput::Main ? "main" : "secondary");
            ASSERT_EQ(runs.numbers, (std::vector<int64_t>{first, first + 1, first + 2, first + 3}));
            if (output == Emulator::VideoOutput::Main) {
                for (uint32_t frame = 0; frame + 1 < kFrames; frame++) {
                    EXPECT_EQ(runs.lengths[frame], c.syncsPerFrame) << frame;
                }
            }
        }
        completions += int(kFrames);
        first += kFrames;
        EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), completions);
        EXPECT_EQ(scalarCall(connect, kVideoOutputStopSDK), kIOReturnSuccess);
        closeConnection(connect);
    }
    EXPECT_GT(messagesOf(kVideoOutputFrameClockMessage), 0);
}

// A stop reports every frame added once: those transferred, and those whose transfer had not started. A frame
// added after the queue ran dry finds the engine starving.
TEST_F(BoardOutputTest, StopReportsEveryFrameOnceAndAnEmptyQueueStarves)
{
    const io_connect_t connect = open();
    ASSERT_EQ(setMode(connect, kVideoStandard1080i5994), kIOReturnSuccess);
    play(connect, 0, 2, 1920, 1080, Machine::kNanosPerSecond / 4);
    EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), 2);
    const uint64_t room = scalarOf(connect, kVideoOutputGetMaxNumberOfVideoFramesSDK);
    uint64_t starving = 0;
    ASSERT_EQ(addFrame(connect, 2, 1920, 1080, kVideoFormatYUV8BitB, &starving), kIOReturnSuccess);
    EXPECT_EQ(starving, 1u);
    for (uint32_t number = 3; number < 2 + room; number++) {
        ASSERT_EQ(addFrame(connect, number, 1920, 1080, kVideoFormatYUV8BitB, &starving), kIOReturnSuccess);
    }
    withTimeRunning([&] { EXPECT_EQ(scalarCall(connect, kVideoOutputStopSDK), kIOReturnSuccess); });
    // Copies under way when the engine stopped end on their own, and report then.
    run(Machine::kNanosPerSecond / 10);
    EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), int(2 + room));
    EXPECT_EQ(scalarOf(connect, kVideoOutputGetNumberOfQueuedVideoFramesSDK), 0u);
}

// A frame added while a stop waits for the outputs is refused; its copy, which had started, ends without a
// completion message: the client was told no and lets the memory go, so each message still stands for a frame the
// client holds (one more would make it free a frame whose copy is still to come, and show what replaced it).
TEST_F(BoardOutputTest, AFrameRefusedDuringAStopSendsNoCompletion)
{
    const io_connect_t connect = open();
    ASSERT_EQ(setMode(connect, kVideoStandard1080i5994), kIOReturnSuccess);
    const uint32_t room = uint32_t(scalarOf(connect, kVideoOutputGetMaxNumberOfVideoFramesSDK));
    for (uint32_t number = 0; number < room; number++)
        ASSERT_EQ(addFrame(connect, number, 1920, 1080), kIOReturnSuccess);
    ASSERT_EQ(scalarCall(connect, kVideoOutputPlayAtSDK, {0, 1, 0}), kIOReturnSuccess);
    run(Machine::kNanosPerSecond / 10);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        EXPECT_EQ(scalarCall(connect, kVideoOutputStopSDK), kIOReturnSuccess);
        stopped = true;
    });
    // The stop takes the queued frames back at once, then waits for the frame on show, whose time stands still.
    while (scalarOf(connect, kVideoOutputGetNumberOfQueuedVideoFramesSDK) > 0)
        std::this_thread::yield();
    clock.waitUntilIdle();
    EXPECT_FALSE(stopped);
    EXPECT_NE(addFrame(connect, room, 1920, 1080), kIOReturnSuccess);
    run(Machine::kNanosPerSecond / 5);
    stopper.join();
    EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), int(room));
}

// An output repeats its last picture from board memory until the next: frames copied to the box while it holds a
// picture (after a stop, a play's preroll) never show through it. Stops with frames copied in between bring the held
// picture's board buffer round to the copies; the output still shows the last frame played, and the next play goes
// on from it in order.
TEST_F(BoardOutputTest, FramesCopiedWhileAnOutputHoldsItsPictureDoNotShowThrough)
{
    const io_connect_t connect = open();
    ASSERT_EQ(setMode(connect, kVideoStandard1080i5994), kIOReturnSuccess);
    const Machine::Time start = clock.now();
    play(connect, 0, kFrames, 1920, 1080, Machine::kNanosPerSecond / 5);
    const uint32_t room = uint32_t(scalarOf(connect, kVideoOutputGetMaxNumberOfVideoFramesSDK));
    for (uint32_t first : {10u, 20u, 30u}) {
        withTimeRunning([&] { EXPECT_EQ(scalarCall(connect, kVideoOutputStopSDK), kIOReturnSuccess); });
        for (uint32_t number = first; number < first + room; number++)
            ASSERT_EQ(addFrame(connect, number, 1920, 1080), kIOReturnSuccess);
        run(Machine::kNanosPerSecond / 10);
    }
    ASSERT_EQ(scalarCall(connect, kVideoOutputPlayAtSDK, {0, 1, 0}), kIOReturnSuccess);
    run(Machine::kNanosPerSecond / 4);
    std::vector<int64_t> expected = {0, 1, 2, 3};
    for (uint32_t number = 30; number < 30 + room; number++)
        expected.push_back(number);
    for (Emulator::VideoOutput output : {Emulator::VideoOutput::Main, Emulator::VideoOutput::Secondary}) {
        EXPECT_EQ(runsOf(shown(output, start), 0).numbers, expected)
            << (output == Emulator::VideoOutput::Main ? "main" : "secondary");
    }
}

// While one program plays, another is refused the box; once the player dies, the other plays on the outputs.
TEST_F(BoardOutputTest, ASecondProgramWaitsForThePlayerToGo)
{
    const task_port_t player = task(501);
    const io_connect_t playing = open(player);
    ASSERT_EQ(setMode(playing, kVideoStandard1080i5994), kIOReturnSuccess);
    play(playing, 0, 3, 1920, 1080, Machine::kNanosPerSecond / 20);
    const io_connect_t waiting = open(task(502));
    EXPECT_EQ(setMode(waiting, kVideoStandard1080i5994), kIOReturnExclusiveAccess);

    withTimeRunning([&] {
        EXPECT_EQ(IOKitLib::Embedded::killTask(player), kIOReturnSuccess);
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    });
    ASSERT_EQ(setMode(waiting, kVideoStandard1080i5994), kIOReturnSuccess);
    const Machine::Time start = clock.now();
    play(waiting, 10, 4, 1920, 1080, Machine::kNanosPerSecond / 3);
    EXPECT_EQ(runsOf(shown(Emulator::VideoOutput::Main, start), 10).numbers, (std::vector<int64_t>{10, 11, 12, 13}));
}

// A box unplugged during playback: the player's calls fail instead of waiting for a board that is gone, and the
// driver goes with nothing left behind (the fixture counts the kernel's objects).
TEST_F(BoardOutputTest, BoxRemovedDuringPlaybackEndsTheCallsWithErrors)
{
    const io_connect_t connect = open();
    ASSERT_EQ(setMode(connect, kVideoStandard1080i5994), kIOReturnSuccess);
    play(connect, 0, 3, 1920, 1080, Machine::kNanosPerSecond / 20);
    withTimeRunning([&] {
        box().setFaults({.removed = true});
        machine().bus().unplug(machine().boxDevice(0));
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
        EXPECT_NE(addFrame(connect, 3, 1920, 1080), kIOReturnSuccess);
        EXPECT_NE(scalarCall(connect, kVideoOutputPlayAtSDK, {0, 1, 0}), kIOReturnSuccess);
        EXPECT_NE(scalarCall(connect, kVideoOutputStopSDK), kIOReturnSuccess);
    });
}

}  // namespace
}  // namespace BoardOutputTest
