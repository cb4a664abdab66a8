// What the user client refuses, and to whom: out-of-range modes and frames, calls before a mode, callers that do
// not hold the video or audio path, and audio blocks the ring or the read engine cannot take.
#include <thread>

#include "PlaybackFixture.h"

namespace PlaybackTest {
namespace {

using UserClientTest = PlaybackTest;

TEST_F(UserClientTest, CallsBeforeAModeOrOutsideTheTableAreRefused)
{
    IOUserClient* connection = openDriver();
    EXPECT_EQ(call(connection, kVideoOutputGetClockSDK, {}, nullptr, 0, 2).result, kIOReturnNotReady);
    EXPECT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    EXPECT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK, {0x1000, 100}, nullptr, 0, 1).result,
              kIOReturnNotReady);
    const int count = int(call(connection, kVideoOutputGetBufferVideoModeCount, {}, nullptr, 0, 1).scalars[0]);
    EXPECT_EQ(count, int(controller.modes.size()));
    EXPECT_EQ(setMode(connection, count).result, kIOReturnBadArgument);
    EXPECT_EQ(setMode(connection, -1).result, kIOReturnBadArgument);
    HostFrame frame(0, 1920, 1080, 0, 3840);
    EXPECT_EQ(call(connection, kVideoOutputPrepareBuffer, {}, &frame.record, 28).result, kIOReturnBadArgument);
    EXPECT_NE(call(connection, kVideoOutputNumberOfMethods).result, kIOReturnSuccess);

    // The refused index left the video path free.
    IOUserClient* other = openDriver(makeTask(501));
    EXPECT_EQ(setMode(other, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    auto clockReply = call(other, kVideoOutputGetClockSDK, {}, nullptr, 0, 2);
    EXPECT_EQ(clockReply.result, kIOReturnSuccess);
    EXPECT_EQ(clockReply.scalars[1], 2u * ticksPerVsync(kVideoStandard1080i5994));
    EXPECT_EQ(setMode(other, modeIndex(kVideoStandard1080i5994)).result, kIOReturnExclusiveAccess);
}

struct BadFrame {
    const char* name;
    VideoStandardEnum mode;
    uint32_t format;
    uint16_t width;
    uint16_t height;
    uint32_t rowBytes;
};

// Every field of a frame record decides where DMA goes; a bad one queues nothing.
TEST_F(UserClientTest, FrameRecordsOutsideTheModeAreRefused)
{
    const BadFrame cases[] = {
        {"format beyond the line tables", kVideoStandard1080i5994, 5, 1920, 1080, 3840},
        {"format far beyond", kVideoStandard1080i5994, 0xFFFFFFFF, 1920, 1080, 3840},
        {"wider than the raster", kVideoStandard1080i5994, 0, 1922, 1080, 3844},
        {"taller than the raster", kVideoStandardNTSC, 0, 720, 488, 1440},
        {"no width", kVideoStandard1080i5994, 0, 0, 1080, 3840},
        {"no lines", kVideoStandard1080i5994, 0, 1920, 0, 3840},
        {"rows shorter than a line", kVideoStandard1080i5994, 0, 1920, 1080, 3836},
        {"line skip beyond 16 bits", kVideoStandard1080i5994, 0, 1920, 1080, 3840 + 65536},
        {"picture larger than a board buffer", kVideoStandard2K16x9_2398, 3, 2048, 1152, 5472},
    };
    for (const BadFrame& c : cases) {
        SCOPED_TRACE(c.name);
        IOUserClient* connection = openDriver();
        ASSERT_EQ(setMode(connection, modeIndex(c.mode)).result, kIOReturnSuccess);
        HostFrame frame(0, c.width, c.height, c.format, std::max<uint32_t>(c.rowBytes, 4));
        frame.record.rowBytes = c.rowBytes;
        EXPECT_EQ(frameCall(connection, kVideoOutputPrepareBuffer, frame.record).result, kIOReturnBadArgument);
        EXPECT_EQ(frameCall(connection, kVideoOutputAddVideoFrameSDK, frame.record).result, kIOReturnBadArgument);
        EXPECT_EQ(call(connection, kVideoOutputGetNumberOfQueuedVideoFramesSDK, {}, nullptr, 0, 1).scalars[0], 0u);
        EXPECT_EQ(close(connection), kIOReturnSuccess);
        clock.waitUntilIdle();
    }
}

// The path belongs to the task that set the mode (any of its connections); others may only look.
TEST_F(UserClientTest, OnlyTheOwningTaskPlays)
{
    task_t owner = makeTask(501, "owner");
    task_t stranger = makeTask(502, "stranger");
    IOUserClient* modeConnection = openDriver(owner);
    IOUserClient* frameConnection = openDriver(owner);
    IOUserClient* strangerConnection = openDriver(stranger);
    ASSERT_EQ(setMode(modeConnection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    EXPECT_EQ(setMode(strangerConnection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnExclusiveAccess);

    HostFrame frame(0, 1920, 1080, 0, 3840);
    for (uint32_t selector : {3u, 4u, 5u, 9u}) {
        EXPECT_EQ(frameCall(strangerConnection, selector, frame.record).result, kIOReturnExclusiveAccess) << selector;
    }
    EXPECT_EQ(call(strangerConnection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnExclusiveAccess);
    EXPECT_EQ(call(strangerConnection, kVideoOutputStopSDK).result, kIOReturnExclusiveAccess);
    for (uint32_t selector : {0u, 6u, 11u, 12u, 13u, 14u, 15u}) {
        const uint32_t outputs = selector == kVideoOutputGetClockSDK ? 2 : 1;
        EXPECT_EQ(call(strangerConnection, selector, {}, nullptr, 0, outputs).result, kIOReturnSuccess) << selector;
    }
    EXPECT_EQ(call(strangerConnection, kVideoOutputGetBufferVideoModeInfo, {0}, nullptr, 0, 0, 8).result,
              kIOReturnSuccess);

    // Audio needs the audio path as well: nobody holds it yet, then the stranger does.
    EXPECT_EQ(call(frameConnection, kVideoOutputAddAudioSamplesSDK, {0x1000, 100}, nullptr, 0, 1).result,
              kIOReturnExclusiveAccess);
    EXPECT_EQ(call(frameConnection, kVideoOutputPlayAtSDK, {0, 1, 1}).result, kIOReturnExclusiveAccess);
    EXPECT_EQ(call(strangerConnection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    EXPECT_EQ(call(frameConnection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 0u);
    EXPECT_EQ(call(frameConnection, kVideoOutputAddAudioSamplesSDK, {0x1000, 100}, nullptr, 0, 1).result,
              kIOReturnExclusiveAccess);

    EXPECT_EQ(frameCall(frameConnection, kVideoOutputAddVideoFrameSDK, frame.record).result, kIOReturnSuccess);
    EXPECT_EQ(call(frameConnection, kVideoOutputPlayAtSDK, {0, 1, 0}).result, kIOReturnSuccess);
    EXPECT_EQ(call(frameConnection, kVideoOutputStopSDK).result, kIOReturnSuccess);
}

// A task that takes the audio path the moment its holder lets it go keeps it: the holder's release does not
// clear the new owner afterwards.
TEST_F(UserClientTest, AudioTakenTheMomentItIsReleasedStaysWithItsTaker)
{
    IOUserClient* holder = openDriver(makeTask(501, "holder"));
    IOUserClient* taker = openDriver(makeTask(502, "taker"));
    ASSERT_EQ(setMode(holder, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(holder, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    uint64_t taken = 0;
    nub->audioToken()->afterRelease = [&] {
        taken = call(taker, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0];
    };
    EXPECT_EQ(close(holder), kIOReturnSuccess);
    clock.waitUntilIdle();
    nub->audioToken()->afterRelease = nullptr;
    ASSERT_EQ(taken, 1u);

    ASSERT_EQ(setMode(taker, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    std::vector<int32_t> samples(16 * 100);
    EXPECT_EQ(call(taker, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), 100}, nullptr, 0,
                   1).result,
              kIOReturnSuccess);
}

struct AudioBlockCase {
    const char* name;
    int channels;
    uint32_t sampleFrames;
    IOReturn result;
};

// The ring's capacity in sample frames, and the read engine's 16-bit length: a block of 65,536 samples or more
// is refused even when it fits the ring.
TEST_F(UserClientTest, AudioBlocksBeyondTheRingOrTheReadEngineAreRefused)
{
    const AudioBlockCase cases[] = {
        {"no samples", 16, 0, kIOReturnBadArgument},
        {"largest block the engine takes", 16, 4095, kIOReturnSuccess},
        {"65,536 samples", 16, 4096, kIOReturnBadArgument},
        {"the whole ring", 16, 11264, kIOReturnBadArgument},
        {"one more than the ring", 16, 11265, kIOReturnBadArgument},
        {"stereo", 2, 32767, kIOReturnSuccess},
        {"stereo 65,536 samples", 2, 32768, kIOReturnBadArgument},
        {"no audio channels", 0, 100, kIOReturnBadArgument},
    };
    const uint32_t ringBytes = board->getMemoryManagerInterface()->getAudioPlaybackBufferCount() *
                               board->getMemoryManagerInterface()->getAudioPlaybackBufferSize();
    for (const AudioBlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        stopNub();
        audio.channels = c.channels;
        startNub();
        std::vector<int32_t> samples(size_t(c.sampleFrames) * std::max(c.channels, 1));
        IOUserClient* connection = openDriver();
        ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
        ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
        const uint64_t capacity =
            call(connection, kVideoOutputGetMaxNumberOfAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0];
        EXPECT_EQ(capacity, c.channels ? ringBytes / 4 / uint32_t(c.channels) : 0);
        EXPECT_EQ(call(connection, kVideoOutputGetNumberOfAudioChannelsSDK, {}, nullptr, 0, 1).scalars[0],
                  uint64_t(c.channels));
        EXPECT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())),
                                                                     c.sampleFrames}, nullptr, 0, 1).result,
                  c.result);
        runVsyncs(2);
        EXPECT_EQ(close(connection), kIOReturnSuccess);
        clock.waitUntilIdle();
    }
}

// Blocks that each take more ring than their samples (128-byte rounding) fill the ring before the sample count
// says so; the block that would overwrite one not yet played waits its second and is refused.
TEST_F(UserClientTest, AudioRingCountsTheBytesBlocksTake)
{
    stopNub();
    audio.channels = 2;
    startNub();
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    const uint32_t ringBytes = board->getMemoryManagerInterface()->getAudioPlaybackBufferCount() *
                               board->getMemoryManagerInterface()->getAudioPlaybackBufferSize();
    std::vector<int32_t> samples(2000);
    const uint32_t fitting = ringBytes / 8064;
    for (uint32_t block = 0; block < fitting; block++) {
        ASSERT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), 1000},
                       nullptr, 0, 1).result,
                  kIOReturnSuccess)
            << block;
        clock.advance(Machine::kNanosPerMilli);
    }
    EXPECT_EQ(call(connection, kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0],
              fitting * 1000u);
    EXPECT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), 1000}, nullptr,
                   0, 1).result,
              IOReturn(1));
    EXPECT_EQ(call(connection, kVideoOutputStopSDK).result, kIOReturnSuccess);
    EXPECT_EQ(call(connection, kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0], 0u);
}

// Selector 16 asked twice on one connection: the second answers 0 and the connection keeps the audio; closing it
// gives the access back once.
TEST_F(UserClientTest, AudioAccessAskedTwiceOnOneConnectionIsGivenBackOnce)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    EXPECT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    EXPECT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 0u);
    std::vector<int32_t> samples(size_t(1000) * uint32_t(audio.channels));
    EXPECT_EQ(call(connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), 1000}, nullptr,
                   0, 1).result,
              kIOReturnSuccess);
    IOUserClient* other = openDriver(makeTask(501));
    EXPECT_EQ(call(other, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 0u);
    EXPECT_EQ(close(connection), kIOReturnSuccess);
    // The closed connection's stop drains the engine first.
    uint64_t granted = 0;
    for (int attempt = 0; attempt < 20 && !granted; attempt++) {
        clock.advance(100 * Machine::kNanosPerMilli);
        clock.waitUntilIdle();
        granted = call(other, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0];
    }
    EXPECT_EQ(granted, 1u);
    EXPECT_FALSE(log.contains("Failed to release audio exclussive access"));
}

}  // namespace
}  // namespace PlaybackTest

namespace PlaybackTest {
namespace {

// A two-channel box whose audio ring a connection fills, with one more block's call left waiting for room in it.
class WaitingAudioTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        stopNub();
        audio.channels = 2;
        startNub();
    }

    void TearDown() override
    {
        if (waiter.joinable())
            waiter.join();
        PlaybackTest::TearDown();
    }

    IOReturn addBlock(IOUserClient* connection)
    {
        return call(connection, kVideoOutputAddAudioSamplesSDK, {uint64_t(uintptr_t(samples.data())), 1000}, nullptr,
                    0, 1)
            .result;
    }

    // Fills the ring through `connection`, then starts the waiting call on a thread of the machine: joining
    // `waiter` leaves its answer in `waited`.
    void fillRingAndWait(IOUserClient* connection)
    {
        const uint32_t ringBytes = board->getMemoryManagerInterface()->getAudioPlaybackBufferCount() *
                                   board->getMemoryManagerInterface()->getAudioPlaybackBufferSize();
        for (uint32_t block = 0; block < ringBytes / 8064; block++) {
            ASSERT_EQ(addBlock(connection), kIOReturnSuccess) << block;
            clock.advance(Machine::kNanosPerMilli);
        }
        clock.setAutoAdvance(false);
        Machine::Clock::ThreadTicket running;
        waiter = std::thread([this, connection, ticket = std::move(running)]() mutable {
            Machine::Clock::ThreadScope scope(std::move(ticket));
            waited = addBlock(connection);
        });
        clock.waitUntilIdle();
        clock.setAutoAdvance(true);
    }

    std::vector<int32_t> samples = std::vector<int32_t>(2000);
    std::thread waiter;
    IOReturn waited = kIOReturnError;
};

// One task's mode connection sets an SDK mode and goes; its audio connection waits in the full audio ring when
// another program sets a QuickTime mode. The SDK engine is let go only after the waiting call left it with an
// error, and the driver goes on.
TEST_F(WaitingAudioTest, AModeChangeWakesACallWaitingInsideTheEngineItLetsGo)
{
    const task_t player = makeTask(501, "player");
    IOUserClient* modeConnection = openDriver(player);
    IOUserClient* audioConnection = openDriver(player);
    IOUserClient* quickTime = openDriver(makeTask(502, "quicktime"));
    ASSERT_EQ(setMode(modeConnection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(audioConnection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    ASSERT_EQ(close(modeConnection), kIOReturnSuccess);
    clock.waitUntilIdle();

    ASSERT_NO_FATAL_FAILURE(fillRingAndWait(audioConnection));
    EXPECT_EQ(setMode(quickTime, modeIndex(kVideoStandard1080i5994), false).result, kIOReturnSuccess);
    waiter.join();
    EXPECT_EQ(waited, kIOReturnAborted);

    EXPECT_EQ(call(audioConnection, kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0], 0u);
    HostFrame frame(0, 1920, 1080, 0, 3840);
    EXPECT_EQ(frameCall(quickTime, kVideoOutputPrepareBuffer, frame.record).result, kIOReturnSuccess);
}

// A call waiting for room in the audio ring when the box is pulled out wakes at once and says the box is gone,
// not that the ring refused the block: the player tells the two apart by it.
TEST_F(WaitingAudioTest, ABoxPulledOutWakesAWaitingCallWithNoDevice)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    ASSERT_NO_FATAL_FAILURE(fillRingAndWait(connection));
    nub->terminate();
    waiter.join();
    EXPECT_EQ(waited, kIOReturnNoDevice);
}

}  // namespace
}  // namespace PlaybackTest
