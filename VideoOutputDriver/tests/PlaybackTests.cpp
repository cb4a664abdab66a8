// Frames from the test's memory played through the user client on the emulated box: where their pixels land on
// the board and which frame each output's read DMA is given at which vertical sync.
#include "PlaybackFixture.h"

#include <DriverHelpers/VideoStandards.h>

#include <Emulator/Box.h>

#include "TransferBuffer.h"
#include "VideoOutputDriver.h"

#include <Kernel/TaskMemory.h>

#include <mutex>
#include <thread>
#include <unistd.h>

namespace PlaybackTest {
namespace {

struct Geometry {
    const char* name;
    VideoStandardEnum standard;
    VideoFormatEnum format;
    uint16_t width;
    uint16_t height;
    uint32_t rowBytes;
    uint32_t chunks;
};

// A slow engine, so that the test sees the board between the chunks of a frame.
constexpr uint64_t kSlowGpDmaBytesPerSecond = 100000000;

class ChunkingTest : public PlaybackTest {
protected:
    Machine::Time copyTime(uint64_t boardBytes) const
    {
        return Machine::Time(boardBytes * Machine::kNanosPerSecond / kSlowGpDmaBytesPerSecond);
    }
    static constexpr uint32_t kNowhere = 0xFFFFFFFF;
    // The board address where the frame's first line landed, or kNowhere.
    uint32_t firstLineAt(const HostFrame& frame, uint32_t offset, uint32_t bytesPerLine)
    {
        const MemoryManagerInterface* memory = board->getMemoryManagerInterface();
        for (uint32_t i = 0; i < memory->getHDVideoBufferCount(); i++) {
            if (boardHolds(memory->getHDVideoBuffer(i) + offset, frame.pixels.data(), bytesPerLine)) {
                return memory->getHDVideoBuffer(i) + offset;
            }
        }
        return kNowhere;
    }
    // How many of the frame's lines, from its first, are on the board at `start`.
    uint32_t linesLanded(const HostFrame& frame, uint32_t start, uint32_t bytesPerLine)
    {
        uint32_t line = 0;
        while (line < frame.record.height &&
               boardHolds(start + line * bytesPerLine, &frame.pixels[size_t(line) * frame.record.rowBytes],
                          bytesPerLine)) {
            line++;
        }
        return line;
    }
};

// A frame of 360 lines or more whose board size passes the chunk test goes in two chunks split on a whole line
// (the first takes half the lines, rounded down), every other in one; the completion comes with the last chunk.
// Each frame's lines, without the row padding, sit where the play engines read them.
TEST_F(ChunkingTest, FramesLandLineByLineInOneOrTwoChunks)
{
    const Geometry cases[] = {
        {"1080i, padded rows", kVideoStandard1080i5994, kVideoFormatYUV8BitA, 1920, 1080, 4096, 2},
        {"1079 lines, padded rows", kVideoStandard1080i5994, kVideoFormatYUV8BitA, 1920, 1079, 4096, 2},
        {"1080p 10-bit", kVideoStandard1080p2997, kVideoFormatYUV10BitB, 1920, 1080, 5120, 2},
        {"720p", kVideoStandard720p5994, kVideoFormatYUV8BitA, 1280, 720, 2560, 2},
        {"486 lines of 1800 bytes, one chunk", kVideoStandardNTSC, kVideoFormatYUV10BitA, 720, 486, 1800, 1},
        {"486 lines of 1920 bytes", kVideoStandardNTSC, kVideoFormatYUV10BitB, 720, 486, 1920, 2},
        {"575 lines, padded rows", kVideoStandardPAL, kVideoFormatYUV10BitB, 720, 575, 2048, 2},
        {"359 lines, one chunk", kVideoStandard720p5994, kVideoFormatYUV8BitA, 1280, 359, 2560, 1},
        {"480 lines inside a 486-line picture", kVideoStandardNTSC, kVideoFormatYUV8BitA, 720, 480, 1440, 2},
        {"DV PAL one line lower", kVideoStandardDVPAL, kVideoFormatYUV8BitA, 720, 576, 1600, 2},
    };
    uint32_t number = 7;
    for (const Geometry& c : cases) {
        SCOPED_TRACE(c.name);
        IOUserClient* connection = openDriver();
        ASSERT_EQ(setMode(connection, modeIndex(c.standard, c.format)).result, kIOReturnSuccess);
        runVsyncs(2);
        clock.setAutoAdvance(false);
        Emulator::Faults faults;
        faults.gpDmaBytesPerSecond = kSlowGpDmaBytesPerSecond;
        box().setFaults(faults);
        const int completions = messagesOf(kVideoOutputVideoCompletionMessage);
        const HostFrame frame(number++, c.width, c.height, c.format, c.rowBytes);
        const uint32_t bytesPerLine = BytesPerLine(c.width, c.format);
        const uint32_t offset = com_velnor_kdt_TransferBuffer::boardOffset(frame.record, bytesPerLine, c.standard);
        const uint32_t firstLines = c.chunks == 2 ? c.height / 2u : c.height;
        const Machine::Time queued = clock.now();
        ASSERT_EQ(addFrame(connection, frame).result, kIOReturnSuccess);

        // The first chunk's copy time: only its lines are there, and no completion yet.
        clock.advanceTo(queued + copyTime(uint64_t(c.height / 2u) * bytesPerLine) + Machine::kNanosPerMilli);
        clock.waitUntilIdle();
        const uint32_t start = firstLineAt(frame, offset, bytesPerLine);
        if (c.chunks == 1) {
            EXPECT_EQ(start, kNowhere) << "a one-chunk frame landed before its whole copy time";
        } else {
            ASSERT_NE(start, kNowhere) << "the first chunk is in no board buffer";
            EXPECT_EQ(linesLanded(frame, start, bytesPerLine), firstLines);
        }
        EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), completions);

        clock.advanceTo(queued + copyTime(uint64_t(c.height) * bytesPerLine) + Machine::kNanosPerMilli);
        clock.waitUntilIdle();
        const uint32_t landed = firstLineAt(frame, offset, bytesPerLine);
        ASSERT_NE(landed, kNowhere) << "the frame's first line is in no board buffer";
        EXPECT_EQ(linesLanded(frame, landed, bytesPerLine), c.height);
        EXPECT_EQ(messagesOf(kVideoOutputVideoCompletionMessage), completions + 1);

        box().setFaults(Emulator::Faults{});
        clock.setAutoAdvance(true);
        EXPECT_EQ(call(connection, kVideoOutputStopSDK).result, kIOReturnSuccess);
        EXPECT_EQ(close(connection), kIOReturnSuccess);
        clock.waitUntilIdle();
    }
}

}  // namespace
}  // namespace PlaybackTest

namespace PlaybackTest {
namespace {

class SdkScheduleTest : public PlaybackTest {
protected:
    // Sets the mode, queues what the transfers hold, starts `startIn` ticks from now, and feeds the rest; the
    // main output's vertical sync at which the schedule starts.
    uint32_t playFrames(VideoStandardEnum buffer, uint32_t count, uint16_t width = 1920, uint16_t height = 1080)
    {
        IOUserClient* connection = openDriver();
        EXPECT_EQ(setMode(connection, modeIndex(buffer)).result, kIOReturnSuccess);
        clock.setAutoAdvance(false);
        const uint32_t queued = std::min<uint32_t>(count, 3);
        feedFrames(connection, 0, queued, width, height);
        const uint32_t start = hardwareClock() + 40;
        EXPECT_EQ(call(connection, kVideoOutputPlayAtSDK, {start, 1, 0}).result, kIOReturnSuccess);
        feedFrames(connection, queued, count - queued, width, height);
        runVsyncs(3 * count + 12);
        clock.setAutoAdvance(true);
        return start / ticksPerVsync(controller.main.standard);
    }
};

// Each frame's two fields go to the read DMA on consecutive vertical syncs, frame after frame, the first on an
// even vertical sync; the secondary output gets its own scaled picture of each frame.
TEST_F(SdkScheduleTest, InterlacedFramesFollowEachOtherFieldByField)
{
    const uint32_t ticks = ticksPerVsync(kVideoStandard1080i5994);
    uint32_t slot = playFrames(kVideoStandard1080i5994, 8);
    slot += slot % 2;
    for (uint32_t frame = 0; frame < 8; frame++) {
        SCOPED_TRACE(frame);
        const std::vector<ReadCommand> commands = commandsOf(frame);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(vsyncOf(commands[0], ticks), slot + 2 * frame + 3);
        EXPECT_EQ(commands[0].lineMode, kVideoDMALineModeStandardFieldFirst);
        EXPECT_EQ(vsyncOf(commands[1], ticks), slot + 2 * frame + 4);
        EXPECT_EQ(commands[1].lineMode, kVideoDMALineModeOtherFieldFirst);
    }
    const std::vector<ReadCommand> secondary = nub->secondaryReadDMA()->commands();
    EXPECT_EQ(secondary.size(), 16u);
    const MemoryManagerInterface* memory = board->getMemoryManagerInterface();
    const uint32_t secondaryStart = memory->getSecondaryVideoBuffer(0);
    for (const ReadCommand& command : secondary) {
        EXPECT_GE(command.address, secondaryStart);
        EXPECT_LT(command.address, memory->getSecondaryVideoBuffer(memory->getSecondaryVideoBufferCount() - 1) +
                                       memory->getSecondaryVideoBufferSize());
    }
    EXPECT_GT(messagesOf(kVideoOutputVideoCompletionMessage), 0);
    EXPECT_GT(messagesOf(kVideoOutputFrameClockMessage), 0);
}

struct PulldownCase {
    PulldownSequenceEnum sequence;
    uint32_t starts[5];  // first field of frames 0-4, from frame 0's
    uint32_t fields[4];
};

// 23.98 frames on a 59.94 interlaced output keep the 2:3 cadence of their frame numbers.
TEST_F(SdkScheduleTest, PulldownKeepsTheCadenceOfFrameNumbers)
{
    const PulldownCase cases[] = {
        {kPulldownSequence0, {0, 2, 5, 7, 10}, {2, 3, 2, 3}},
        {kPulldownSequence1, {0, 2, 5, 8, 10}, {2, 3, 3, 2}},
    };
    const uint32_t ticks = ticksPerVsync(kVideoStandard1080i5994);
    for (const PulldownCase& c : cases) {
        SCOPED_TRACE(c.sequence);
        stopNub();
        controller.information.pulldownSequence = c.sequence;
        startNub();
        nub->mainReadDMA()->commands();
        playFrames(kVideoStandard1080PsF2398, 5);
        const uint32_t first = vsyncOf(commandsOf(0).at(0), ticks);
        for (uint32_t frame = 0; frame < 5; frame++) {
            const std::vector<ReadCommand> commands = commandsOf(frame);
            ASSERT_FALSE(commands.empty()) << frame;
            EXPECT_EQ(vsyncOf(commands[0], ticks) - first, c.starts[frame]) << frame;
            if (frame < 4) {
                EXPECT_EQ(commands.size(), c.fields[frame]) << frame;
            }
        }
    }
}

// A 59.94 progressive buffer on an interlaced output takes one vertical sync per frame; the last frame shows its
// other field one vertical sync later instead of repeating the same one.
TEST_F(SdkScheduleTest, LastProgressiveFrameHoldsItsOtherField)
{
    const uint32_t ticks = ticksPerVsync(kVideoStandardNTSC);
    controller.main = {kVideoStandardNTSC, kVideoFormatYUV8BitA};
    controller.secondary = {kVideoStandardNone, kVideoFormatNone};
    stopNub();
    startNub();
    playFrames(kVideoStandard720p5994, 4, 1280, 720);
    std::vector<ReadCommand> all = nub->mainReadDMA()->commands();
    ASSERT_EQ(all.size(), 5u);
    for (size_t i = 1; i < 4; i++) {
        EXPECT_EQ(vsyncOf(all[i], ticks), vsyncOf(all[i - 1], ticks) + 1);
    }
    EXPECT_EQ(vsyncOf(all[4], ticks), vsyncOf(all[3], ticks) + 1);
    EXPECT_EQ(all[4].address, all[3].address);
    EXPECT_NE(all[4].lineMode, all[3].lineMode);
}

// A progressive frame of the interlaced output's raster (486p 29.97 on NTSC) goes out unscaled as its two fields,
// in the output's field order (NTSC: lower first), never twice as consecutive lines.
TEST_F(SdkScheduleTest, ProgressiveFramesOnAnInterlacedOutputOfTheirRasterGoOutAsTheirTwoFields)
{
    controller.main = {kVideoStandardNTSC, kVideoFormatYUV8BitA};
    controller.secondary = {kVideoStandardNone, kVideoFormatNone};
    stopNub();
    startNub();
    playFrames(kVideoStandard486p2997, 4, 720, 486);
    for (uint32_t frame = 0; frame < 3; frame++) {
        SCOPED_TRACE(frame);
        const std::vector<ReadCommand> commands = commandsOf(frame);
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[1].address, commands[0].address);
        EXPECT_EQ(commands[0].lineMode, kVideoDMALineModeOtherFieldFirst);
        EXPECT_EQ(commands[1].lineMode, kVideoDMALineModeStandardFieldFirst);
    }
}

}  // namespace
}  // namespace PlaybackTest

#include "PlaybackSession.h"

namespace PlaybackTest {
namespace {

// The first audio sample goes out with the first field, and audio and video keep exact time together: every
// fifth frame starts with its own block (8,008 samples per five frames at 59.94).
TEST_F(PlaybackTest, SdkAudioStartsWithTheFirstFieldAndKeepsTime)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    const SessionFigures figures = PlaybackSession(*this, connection).run(3);
    EXPECT_EQ(figures.firstProblem, "");
    EXPECT_GT(figures.frames, 80u);
    EXPECT_EQ(figures.lateOrDropped, 0u);
    EXPECT_EQ(figures.starvingReports, 0u);
    EXPECT_GT(figures.audioBlocks, 80u);
    EXPECT_EQ(figures.audioGaps, 0u);
    EXPECT_EQ(figures.audioStartOffset, 0u);
    EXPECT_LT(figures.worstDrift, Machine::kNanosPerSecond / 48000);
}

}  // namespace
}  // namespace PlaybackTest

namespace PlaybackTest {
namespace {

// 1080i 59.94 shown as 486p 59.94 beside NTSC: the main output plays what was made for the secondary, never the
// HD frame itself.
TEST_F(SdkScheduleTest, DownConvertedMainReadsTheSecondarysPicture)
{
    controller.main = {kVideoStandard486p5994, kVideoFormatYUV8BitA};
    controller.secondary = {kVideoStandardNTSC, kVideoFormatYUV8BitA};
    stopNub();
    startNub();
    playFrames(kVideoStandard1080i5994, 4);
    const MemoryManagerInterface* memory = board->getMemoryManagerInterface();
    const uint32_t hdEnd = memory->getHDVideoBuffer(memory->getHDVideoBufferCount() - 1) +
                           memory->getHDVideoBufferSize();
    const std::vector<ReadCommand> main = nub->mainReadDMA()->commands();
    const std::vector<ReadCommand> secondary = nub->secondaryReadDMA()->commands();
    EXPECT_EQ(main.size(), 8u);
    ASSERT_EQ(secondary.size(), main.size());
    for (size_t i = 0; i < main.size(); i++) {
        EXPECT_GE(main[i].address, hdEnd) << i;
        EXPECT_EQ(main[i].clock, secondary[i].clock) << i;
    }
}

// Another thread of the program changes the mode between a frame's check and its set-up: the frame is placed by
// the mode it was checked against, never by one it was not (a 576-line frame lies a line lower in DV PAL only).
TEST_F(ChunkingTest, AFrameIsSetUpForTheModeItWasCheckedAgainst)
{
    struct Change {
        const char* name;
        VideoStandardEnum checked;
        VideoStandardEnum changedTo;
    } const changes[] = {
        {"PAL, then DV PAL", kVideoStandardPAL, kVideoStandardDVPAL},
        {"DV PAL, then PAL", kVideoStandardDVPAL, kVideoStandardPAL},
    };
    uint32_t number = 40;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        const task_t player = task::create({getuid(), getgid(), getpid(), "player"}, Kernel::processMemory());
        IOUserClient* frames = openDriver(player);
        IOUserClient* modes = openDriver(player);
        IOUserClient* newModes = openDriver(player);
        ASSERT_EQ(setMode(modes, modeIndex(c.checked)).result, kIOReturnSuccess);
        runVsyncs(2);
        const HostFrame frame(number++, 720, 576, kVideoFormatYUV8BitA, 1600);
        IOReturn changed = kIOReturnError;
        auto* output = OSDynamicCast(com_velnor_kdt_VideoOutputDriver, driver);
        output->setAfterReservationForTesting([&] {
            // The frame's call waits as a machine thread does, so that machine time goes on meanwhile.
            std::mutex lock;
            Machine::WaitQueue finished;
            bool done = false;
            Machine::Clock::ThreadTicket running;
            std::thread changer([&, ticket = std::move(running)]() mutable {
                {
                    Machine::Clock::ThreadScope scope(std::move(ticket));
                    // The program lets the mode go, as the connection that set it does at its close, and another
                    // of its connections sets the next.
                    output->releaseExclussiveAccess();
                    changed = setMode(newModes, modeIndex(c.changedTo)).result;
                }
                std::lock_guard<std::mutex> hold(lock);
                done = true;
                finished.wakeAll();
            });
            {
                std::unique_lock<std::mutex> hold(lock);
                while (!done) {
                    finished.wait(hold);
                }
            }
            changer.join();
        });
        const IOReturn added = addFrame(frames, frame).result;
        output->setAfterReservationForTesting(nullptr);
        ASSERT_EQ(added, kIOReturnSuccess);
        EXPECT_EQ(changed, kIOReturnSuccess);
        runVsyncs(2);

        const uint32_t bytesPerLine = BytesPerLine(720, kVideoFormatYUV8BitA);
        using Transfer = com_velnor_kdt_TransferBuffer;
        const uint32_t checkedOffset = Transfer::boardOffset(frame.record, bytesPerLine, c.checked);
        const uint32_t otherOffset = Transfer::boardOffset(frame.record, bytesPerLine, c.changedTo);
        ASSERT_NE(checkedOffset, otherOffset);
        const uint32_t landed = firstLineAt(frame, checkedOffset, bytesPerLine);
        ASSERT_NE(landed, kNowhere) << "the frame is not where the mode it was checked against places it";
        EXPECT_EQ(linesLanded(frame, landed, bytesPerLine), 576u);
        EXPECT_EQ(firstLineAt(frame, otherOffset, bytesPerLine), kNowhere);

        EXPECT_EQ(call(newModes, kVideoOutputStopSDK).result, kIOReturnSuccess);
        EXPECT_EQ(close(frames), kIOReturnSuccess);
        EXPECT_EQ(close(newModes), kIOReturnSuccess);
        EXPECT_EQ(close(modes), kIOReturnSuccess);
        clock.waitUntilIdle();
        player->kill();
        player->release();
    }
}

}  // namespace
}  // namespace PlaybackTest
