// The QuickTime engine's schedule, and what happens to the pools when frames are handed to the wrong engine,
// their copies fail or never end, their client dies, or the box goes away.
#include "PlaybackFixture.h"

#include <algorithm>

#include <Emulator/Box.h>
#include <IOKit/IOKernel.h>
#include <KernelHost/Machine.h>

namespace PlaybackTest {
namespace {

using LifecycleTest = PlaybackTest;

// Handed-over frames play back to back from an even vertical sync, scaled six vertical syncs after it; only
// frames on a time base signal the start of video.
TEST_F(LifecycleTest, QuickTimeFramesPlayInTheOrderHandedOver)
{
    const uint32_t ticks = ticksPerVsync(kVideoStandard1080i5994);
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994), false).result, kIOReturnSuccess);
    clock.setAutoAdvance(false);
    addFrames(connection, 0, 3, 1920, 1080, kVideoOutputPrepareBuffer);
    frames[2].record.noTimeBase = 1;
    runVsyncs(2);
    const uint32_t handedAt = hardwareClock();
    for (const HostFrame& frame : frames) {
        ASSERT_EQ(frameCall(connection, kVideoOutputPlayBuffer, frame.record).result, kIOReturnSuccess);
    }
    runVsyncs(16);
    uint32_t slot = (handedAt + 1) / ticks;
    slot += slot % 2;
    for (uint32_t frame = 0; frame < 3; frame++) {
        const std::vector<ReadCommand> commands = commandsOf(frame);
        ASSERT_EQ(commands.size(), 2u) << frame;
        EXPECT_EQ(vsyncOf(commands[0], ticks), slot + 2 * frame + 7) << frame;
        EXPECT_EQ(vsyncOf(commands[1], ticks), slot + 2 * frame + 8) << frame;
    }
    // On each clock tick of the start vertical sync of the two frames with a time base.
    EXPECT_EQ(controller.startsOfVideo, int(2 * ticks));
    clock.setAutoAdvance(true);

    HostFrame unknown(9, 1920, 1080, 0, 3840);
    EXPECT_EQ(frameCall(connection, kVideoOutputReleaseBuffer, unknown.record).result, kIOReturnSuccess);
    EXPECT_EQ(frameCall(connection, kVideoOutputPlayBuffer, unknown.record).result, kIOReturnBadArgument);
    EXPECT_EQ(frameCall(connection, kVideoOutputPrepareBuffer, unknown.record).result, kIOReturnSuccess);
    EXPECT_EQ(frameCall(connection, kVideoOutputReleaseBuffer, unknown.record).result, kIOReturnSuccess);
    EXPECT_EQ(queuedFrames(connection), 0u);
}

// Five play buffers carry frames to the outputs: a sixth frame handed over while all five are taken waits for
// the first to be played, then plays in its turn.
TEST_F(LifecycleTest, SixthQuickTimeFrameWaitsForAFreePlayBuffer)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994), false).result, kIOReturnSuccess);
    // The test counts as a machine thread: time moves only while one of its calls waits in the driver (for a
    // copy, or for a play buffer), never between its calls, so no frame can play out before the sixth comes.
    Machine::Clock::ThreadScope holdingTheClock;
    for (uint32_t number = 0; number < 5; number++) {
        addFrames(connection, number, 1, 1920, 1080, kVideoOutputPrepareBuffer);
        ASSERT_EQ(frameCall(connection, kVideoOutputPlayBuffer, frames.back().record).result, kIOReturnSuccess)
            << number;
    }
    addFrames(connection, 5, 1, 1920, 1080, kVideoOutputPrepareBuffer);
    clock.waitUntilIdle();
    ASSERT_LT(commandsOf(0).size(), 2u) << "the first frame played out before the sixth was handed over";
    ASSERT_EQ(frameCall(connection, kVideoOutputPlayBuffer, frames.back().record).result, kIOReturnSuccess);
    clock.waitUntilIdle();
    EXPECT_EQ(commandsOf(0).size(), 2u) << "the sixth frame was taken before the first had played out";
    EXPECT_TRUE(commandsOf(5).empty());
    runVsyncs(20);
    uint32_t previousEnd = 0;
    for (uint32_t number = 0; number < 6; number++) {
        const std::vector<ReadCommand> commands = commandsOf(number);
        ASSERT_EQ(commands.size(), 2u) << number;
        EXPECT_GT(commands[0].clock, previousEnd) << number;
        previousEnd = commands[1].clock;
    }
}

// A frame handed over for play while the SDK engine plays gives its board buffer back: rounds of prepare and
// play never run out of board buffers.
TEST_F(LifecycleTest, FramesHandedToTheSdkEngineKeepTheirBoardBuffers)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    const uint32_t rounds = board->getMemoryManagerInterface()->getHDVideoBufferCount() + 2;
    for (uint32_t round = 0; round < rounds; round++) {
        HostFrame frame(round, 1920, 1080, 0, 3840);
        ASSERT_EQ(frameCall(connection, kVideoOutputPrepareBuffer, frame.record).result, kIOReturnSuccess) << round;
        ASSERT_EQ(frameCall(connection, kVideoOutputPlayBuffer, frame.record).result, kIOReturnSuccess) << round;
    }
}

// A copy the engine refused is not played from whatever the board buffer held.
TEST_F(LifecycleTest, FrameWhoseCopyFailedIsDropped)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    clock.setAutoAdvance(false);
    Emulator::Faults faults;
    faults.gpDmaRefused = true;
    box().setFaults(faults);
    feedFrames(connection, 0, 1);
    runVsyncs(2);
    box().setFaults(Emulator::Faults{});
    feedFrames(connection, 1, 2);
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
    runVsyncs(14);
    const std::vector<ReadCommand> commands = nub->mainReadDMA()->commands();
    EXPECT_EQ(commands.size(), 4u);
    for (const ReadCommand& command : commands) {
        EXPECT_TRUE(command.tag == frameTag(1) || command.tag == frameTag(2));
    }
    EXPECT_EQ(failuresOf(kVideoOutputVideoCompletionMessage), 1);
    clock.setAutoAdvance(true);
}

// An SDK audio block whose copy the engine refused is never played from whatever the ring held: the blocks
// around it play back to back, and its completion reports the failure.
TEST_F(LifecycleTest, AudioBlockWhoseCopyFailedIsNeverPlayed)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    clock.setAutoAdvance(false);
    constexpr uint32_t kBlockFrames = 1601;
    std::vector<std::vector<int32_t>> blocks;
    for (int32_t value = 1; value <= 4; value++) {
        blocks.emplace_back(size_t(kBlockFrames) * uint32_t(audio.channels), value);
    }
    for (size_t block = 0; block < blocks.size(); block++) {
        Emulator::Faults faults;
        faults.gpDmaRefused = block == 1;
        box().setFaults(faults);
        ASSERT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK,
                       {uint64_t(uintptr_t(blocks[block].data())), kBlockFrames}, nullptr, 0, 1).result,
                  kIOReturnSuccess)
            << block;
        runVsyncs(1);
    }
    box().setFaults(Emulator::Faults{});
    EXPECT_EQ(messagesOf(kVideoOutputAudioCompletionMessage), 4);
    EXPECT_EQ(failuresOf(kVideoOutputAudioCompletionMessage), 1);
    feedFrames(connection, 0, 3);
    box().takeAudioPlayed();
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 1}).result, kIOReturnSuccess);
    runVsyncs(16);
    std::vector<int32_t> played;
    for (const Emulator::AudioBlock& block : box().takeAudioPlayed()) {
        if (block.synchronous) {
            played.push_back(block.samples.front());
            EXPECT_EQ(block.samples.size(), blocks[0].size());
            EXPECT_EQ(std::count(block.samples.begin(), block.samples.end(), block.samples.front()),
                      ptrdiff_t(block.samples.size()));
        }
    }
    EXPECT_EQ(played, (std::vector<int32_t>{1, 3, 4}));
    clock.setAutoAdvance(true);
}

// A stop while copies are still running gives the transfers back only once their copies ended: until then a new
// frame finds no transfer.
TEST_F(LifecycleTest, TransfersComeBackOnlyAfterTheirCopiesEnded)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    // A slow engine rather than one that never finishes: machine time then always has a next event.
    Emulator::Faults faults;
    faults.gpDmaBytesPerSecond = 1000000;
    box().setFaults(faults);
    HostFrame late(3, 1920, 1080, 0, 3840);
    clock.setAutoAdvance(false);
    addFrames(connection, 0, 3);
    EXPECT_EQ(call(connection, kVideoOutputStopSDK).result, kIOReturnSuccess);
    EXPECT_EQ(queuedFrames(connection), 0u);
    clock.setAutoAdvance(true);
    EXPECT_EQ(frameCall(connection, kVideoOutputAddVideoFrameSDK, late.record).result, kIOReturnNoResources);

    box().setFaults(Emulator::Faults{});
    runVsyncs(60 * 14);
    EXPECT_GT(messagesOf(kVideoOutputVideoCompletionMessage), 0);
    addFrames(connection, 4, 3);
    EXPECT_EQ(queuedFrames(connection), 3u);
}

// A program that dies while it plays leaves the box free, with every transfer and board buffer back.
TEST_F(LifecycleTest, ClientDyingMidPlayLeavesTheBoxFree)
{
    task_t player = makeTask(501, "player");
    IOUserClient* connection = openDriver(player);
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    addFrames(connection, 0, 3);
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 1}).result, kIOReturnSuccess);
    addFrames(connection, 3, 2);
    player->kill();

    IOUserClient* next = openDriver(makeTask(502, "next"));
    IOReturn result = kIOReturnExclusiveAccess;
    for (int attempt = 0; attempt < 50 && result == kIOReturnExclusiveAccess; attempt++) {
        clock.advance(100 * Machine::kNanosPerMilli);
        clock.waitUntilIdle();
        result = setMode(next, modeIndex(kVideoStandard1080i5994)).result;
    }
    ASSERT_EQ(result, kIOReturnSuccess);
    EXPECT_EQ(call(next, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    const uint32_t hdBuffers = board->getMemoryManagerInterface()->getHDVideoBufferCount();
    for (uint32_t round = 0; round < hdBuffers; round++) {
        HostFrame frame(round, 1920, 1080, 0, 3840);
        ASSERT_EQ(frameCall(next, kVideoOutputPrepareBuffer, frame.record).result, kIOReturnSuccess) << round;
        ASSERT_EQ(frameCall(next, kVideoOutputReleaseBuffer, frame.record).result, kIOReturnSuccess) << round;
    }
    addFrames(next, 10, 3);
    EXPECT_EQ(queuedFrames(next), 3u);
}

// The machine powered off while frames play: the driver lets the frames on air play out before the board goes
// down, nothing is left waiting on the stopped board, and after the wake it plays again.
TEST_F(LifecycleTest, PowerOffWhilePlayingDrainsAndGoesQuiet)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    addFrames(connection, 0, 3);
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
    addFrames(connection, 3, 1);
    IOKernel::setSystemPower(false);
    for (uint32_t number = 0; number < 4; number++) {
        EXPECT_EQ(commandsOf(number).size(), 2u) << number;
    }
    // The box's engines still run, with every interrupt masked: the machine is idle between their events.
    clock.waitUntilIdle();
    EXPECT_EQ(queuedFrames(connection), 0u);
    box().setPowered(false);
    box().setPowered(true);
    IOKernel::setSystemPower(true);
    // As after a mode set, the board's clock is loaded again shortly after the wake. That reload moves the board's
    // counter on by up to ten vertical syncs at once, and the wake's chip delays put it close to the end of this
    // wait: vertical syncs pass until the frame played, a second of them at most.
    clock.advance(Machine::kNanosPerSecond / 10);
    addFrames(connection, 4, 1);
    for (int vsync = 0; commandsOf(4).size() < 2; vsync++) {
        ASSERT_LT(vsync, 60) << "the frame handed over after the wake did not play";
        runVsyncs(1);
    }
    EXPECT_EQ(queuedFrames(connection), 0u);
    EXPECT_EQ(commandsOf(4).size(), 2u);
}

// A box unplugged during playback: the calls fail instead of waiting for a board that is gone, and the driver
// stops with nothing left behind.
TEST_F(LifecycleTest, BoxRemovedDuringPlayback)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    addFrames(connection, 0, 3);
    EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
    runVsyncs(4);
    machine().bus().unplug(machine().boxDevice(0));
    clock.waitUntilIdle();
    HostFrame late(3, 1920, 1080, 0, 3840);
    EXPECT_NE(frameCall(connection, kVideoOutputAddVideoFrameSDK, late.record).result, kIOReturnSuccess);
    EXPECT_NE(call(connection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
}

}  // namespace
}  // namespace PlaybackTest
