// The video input driver from user space, as a capturing program calls it: map the ring, set a mode, switch
// capture on, take and hand back frames; with the token rules, lent buffers, input loss and the proc amp.
#include "FakeCaptureBoard.h"

#include "VideoInputTypes.h"

#include <IOKit/IOKitLib.h>
#include <IOKitLib/Embedded.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Exercises the capture driver through its user client, with the fake board supplying both the
// input and the passing of time. The fixture opens connections for made-up tasks and remembers
// them for teardown. A capture starts by mapping the ring, then setting the mode, then switching
// capture on; after that nothing moves until a test ticks the board, so polling and ticking are
// interleaved by hand. The board writes a running number into the first four bytes of a frame and
// into its timecode, and the tests use that number to tell lost, repeated or overwritten frames.
constexpr char kService[] = "com_velnor_kdt_VideoInputDriver";
// This is one vertical sync. A progressive frame takes one of them and an interlaced frame takes
// two, so bounds for interlaced capture need a factor of 2.
constexpr uint32_t kClocksPerFrame = FakeCaptureBoard::kClocksPerVsync;


// Owns the connections and tasks the tests create. A test that needs a connection gone early must
// use close(), which also takes it off the list, or teardown would close and release it a second
// time.
class CaptureTest : public ::testing::Test {
protected:
    // The board has to be running before a test opens anything, because open() finds the driver by
    // matching on its service name.
    void SetUp() override { FakeCaptureBoard::start(); }

    void TearDown() override
    {
        // Connections go before the tasks they were opened for, and both go before stop(), which
        // counts the kernel objects still alive. A reference kept here would show up there as a
        // leak.
        for (io_connect_t connect : m_connections) {
            IOServiceClose(connect);
            IOObjectRelease(connect);
        }
        for (task_port_t task : m_tasks) {
            IOObjectRelease(task);
        }
        EXPECT_EQ(FakeCaptureBoard::stop(), 0) << "kernel objects leaked";
    }

    // Each call makes a new task, even for the same uid. Two calls with 501 give two different
    // owners as far as the capture token is concerned, so a test that wants to share the capture
    // must pass the same task again.
    task_port_t task(uid_t uid)
    {
        m_tasks.push_back(IOKitLib::Embedded::createTask(uid));
        return m_tasks.back();
    }

    io_connect_t open(task_port_t task)
    {
        // The iterator and the service are released as soon as they have been used; the open
        // connection does not need them, and holding them would upset the leak count at teardown.
        io_iterator_t iterator = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kService), &iterator),
                  kIOReturnSuccess);
        io_service_t service = IOIteratorNext(iterator);
        IOObjectRelease(iterator);
        EXPECT_NE(service, IO_OBJECT_NULL);
        io_connect_t connect = IO_OBJECT_NULL;
        EXPECT_EQ(IOServiceOpen(service, task, 0, &connect), kIOReturnSuccess);
        IOObjectRelease(service);
        // Remembered here so that a test which stops early at a failed ASSERT still has its
        // connection closed.
        m_connections.push_back(connect);
        return connect;
    }

    // Closes a connection in the middle of a test. The wait at the end lets the kernel finish its
    // part of the close, so that checks on the token or the write DMA straight afterwards see the
    // final state.
    void close(io_connect_t connect)
    {
        IOServiceClose(connect);
        IOObjectRelease(connect);
        std::erase(m_connections, connect);
        IOKitWaitQuiet(kIOMasterPortDefault, nullptr);
    }

    // Sends scalar inputs and takes at most one scalar back. Without an out pointer the call
    // offers no room for output at all, which the mode descriptor check in the proc amp test
    // relies on.
    static IOReturn call(io_connect_t connect, uint32_t selector, std::vector<uint64_t> in, uint64_t* out = nullptr)
    {
        uint32_t outputs = out ? 1 : 0;
        return IOConnectCallScalarMethod(connect, selector, in.data(), uint32_t(in.size()), out,
                                         out ? &outputs : nullptr);
    }

    static IOReturn map(io_connect_t connect, task_port_t task, mach_vm_address_t* address)
    {
        // The kernel writes the mapped size back here. The tests drop it and check addresses
        // against the known size of the ring instead.
        mach_vm_size_t size = 0;
        return IOConnectMapMemory(connect, 1, task, address, &size, kIOMapAnywhere);
    }

    // One poll. Success does not mean that a frame was there: with nothing ready the call still
    // succeeds and frameAddress stays 0, so callers must look at the address and at the marker
    // value in repeatCount.
    static IOReturn compressDone(io_connect_t connect, CompressDoneFrameInfo* info)
    {
        size_t size = sizeof(*info);
        return IOConnectCallStructMethod(connect, kVideoInputCompressDone, nullptr, 0, info, &size);
    }

    // A capturing program's start: open, map, set the mode, switch capture on.
    io_connect_t startCapture(task_port_t owner, uint32_t mode, mach_vm_address_t* ring)
    {
        io_connect_t connect = open(owner);
        EXPECT_EQ(map(connect, owner, ring), kIOReturnSuccess);
        EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {mode}), kIOReturnSuccess);
        EXPECT_EQ(call(connect, kVideoInputSetCompressionOnOff, {1}), kIOReturnSuccess);
        return connect;
    }

    // What take() keeps of one delivery. The number is copied out of the picture itself, so it
    // stays valid after the buffer has been handed back. A lost-input marker has number, address
    // and timecode 0.
    struct Frame {
        uint32_t number;
        uint32_t repeat;
        uint64_t address;
        uint64_t timecode;
    };

    // Polls once per tick for `count` frames (or markers), releasing each frame unless told to keep it.
    std::vector<Frame> take(io_connect_t connect, size_t count, bool release = true, uint32_t maxTicks = 10000)
    {
        std::vector<Frame> frames;
        // Gives up after maxTicks instead of hanging when the driver stops delivering. The result
        // can therefore be shorter than count, and callers check its size before they look into
        // it.
        for (uint32_t i = 0; i < maxTicks && frames.size() < count; ++i) {
            FakeCaptureBoard::tick();
            // Cleared for each poll, so an address or marker left from the one before cannot be
            // counted twice.
            CompressDoneFrameInfo info = {};
            EXPECT_EQ(compressDone(connect, &info), kIOReturnSuccess);
            // Markers are tested first because they carry no address; the check below would
            // otherwise pass over them as if nothing had been ready.
            if (info.repeatCount == kDroppedFrameMarker) {
                frames.push_back({0, info.repeatCount, 0, 0});
                continue;
            }
            if (!info.frameAddress) {
                continue;
            }
            uint32_t number = 0;
            // The number must be read before the release below, since a released buffer may be
            // filled again. The address can be read directly because the fake tasks' mappings are
            // reachable from the test process.
            memcpy(&number, reinterpret_cast<const void*>(info.frameAddress), sizeof(number));
            frames.push_back({number, info.repeatCount, info.frameAddress, info.timecode.timecode0});
            if (release) {
                EXPECT_EQ(call(connect, kVideoInputReleaseCompressBuffer, {info.frameAddress}), kIOReturnSuccess);
            }
        }
        return frames;
    }

    // Holds for unscaled progressive capture, where the input writes one number per frame: after
    // 41 must come 42, with repeat 1 and timecode 42. The first frame is only the starting point,
    // so its own repeat and timecode are not checked.
    static void expectConsecutive(const std::vector<Frame>& frames)
    {
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].number, frames[i - 1].number + 1) << "frame " << i;
            EXPECT_EQ(frames[i].repeat, 1u) << "frame " << i;
            EXPECT_EQ(frames[i].timecode, frames[i].number) << "frame " << i;
        }
    }

private:
    std::vector<io_connect_t> m_connections;
    std::vector<task_port_t> m_tasks;
};

}  // namespace

TEST_F(CaptureTest, ProgressiveCaptureDeliversEveryFrameOnceInOrder)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    // A hundred frames are more than three times the 30 slots of the ring, so the run also covers
    // the step from the last slot back to the first.
    const std::vector<Frame> frames = take(connect, 100);
    ASSERT_EQ(frames.size(), 100u);
    expectConsecutive(frames);
    for (const Frame& frame : frames) {
        EXPECT_GE(frame.address, ring);
        // The ring is 30 slots of 5529600 bytes, 165888000 in all. The check is on where a frame
        // starts, not on where it ends.
        EXPECT_LT(frame.address, ring + 30ull * 5529600);
    }
}

TEST_F(CaptureTest, EachModeDeliversFramesOfItsSizeAndPreviewsThem)
{
    // The expected size is lines times the distance between lines in the ring. For 10-bit 720p
    // that is 720 * (3424 + 32) = 2488320 bytes, against 720 * 2560 = 1843200 for 8-bit.
    struct Case {
        uint32_t mode;
        uint32_t frameSize;
        uint32_t standard;
    };
    // A 1280-wide 10-bit line of 3424 bytes lies 32 bytes further on in the ring.
    for (const Case& c : {Case{FakeCaptureBoard::kMode720p, 720 * 2560, 4},
                          Case{FakeCaptureBoard::kMode720p10, 720 * 3456, 4},
                          Case{FakeCaptureBoard::kMode1080i, 1080 * 3840, 6},
                          Case{FakeCaptureBoard::kModeNTSC, 486 * 1440, 0}}) {
        SCOPED_TRACE(c.mode);
        const task_port_t owner = task(501);
        mach_vm_address_t ring = 0;
        const io_connect_t connect = startCapture(owner, c.mode, &ring);
        // Counted after the start, so that only preview reads issued while frames arrive can
        // satisfy the check below.
        const int previewsBefore = FakeCaptureBoard::previewCommands();
        CompressDoneFrameInfo info = {};
        // Stops at the first frame, which is left unreleased. Closing the connection at the end of
        // the pass has to cope with a buffer still lent out.
        for (int i = 0; i < 100 && !info.frameAddress; ++i) {
            FakeCaptureBoard::tick();
            ASSERT_EQ(compressDone(connect, &info), kIOReturnSuccess);
        }
        EXPECT_EQ(info.frameSize, c.frameSize);
        EXPECT_EQ(info.repeatCount, 1u);
        EXPECT_GT(FakeCaptureBoard::previewCommands(), previewsBefore);
        EXPECT_EQ(FakeCaptureBoard::previewStandard(), c.standard);
        // Gives up the token. The next pass runs as a new task and would be refused while this one
        // still held it.
        close(connect);
    }
}

TEST_F(CaptureTest, InterlacedCaptureDeliversOneFramePerTwoFields)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode1080i, &ring);
    // Read after the start, so the bound below covers the first frame's way through the pipeline
    // but not the time spent on setting the mode.
    const uint32_t before = FakeCaptureBoard::hardwareClock();
    const std::vector<Frame> frames = take(connect, 50);
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].repeat, 1u) << "frame " << i;
        EXPECT_EQ(frames[i].number, frames[i - 1].number + 2) << "frame " << i;  // a field each vsync
    }
    // One frame per two vertical syncs, with a few periods of pipeline at the start.
    EXPECT_LE(FakeCaptureBoard::hardwareClock() - before, (50 + 6) * 2 * kClocksPerFrame);
}

TEST_F(CaptureTest, ScaledCapturesDeliverNewFramesEveryPeriod)
{
    struct Case {
        uint32_t input;
        uint32_t capture;
    };
    // Each pair makes input and capture standards differ, so the frames have to go through the
    // scaler. The fake scaler carries the frame number along, and that is what makes the order
    // below checkable.
    for (const Case& c : {Case{FakeCaptureBoard::kMode1080i, FakeCaptureBoard::kMode720p},
                          Case{FakeCaptureBoard::kMode720p, FakeCaptureBoard::kMode1080i},
                          Case{FakeCaptureBoard::kMode720p, FakeCaptureBoard::kModeNTSC}}) {
        SCOPED_TRACE(c.capture);
        // Must come before startCapture(), because setting the mode is the point where the driver
        // needs the input standard.
        FakeCaptureBoard::setInputMode(int(c.input));
        const task_port_t owner = task(501);
        mach_vm_address_t ring = 0;
        const io_connect_t connect = startCapture(owner, c.capture, &ring);
        const std::vector<Frame> frames = take(connect, 30);
        ASSERT_EQ(frames.size(), 30u);
        for (size_t i = 1; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].repeat, 1u) << "frame " << i;
            // Only rising numbers are asked for, not steps of one: a capture period can span more
            // than one input sync. A number that stays the same would mean an old picture was
            // delivered as a new one.
            EXPECT_GT(frames[i].number, frames[i - 1].number) << "frame " << i;
        }
        close(connect);
    }
}

// A mode set while the controller knows no input standard is refused and captures unscaled, never with the
// scaler settings of the scaled mode before it.
TEST_F(CaptureTest, AModeWithoutAnInputStandardIsRefusedAndNotScaled)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    FakeCaptureBoard::setInputMode(FakeCaptureBoard::kMode1080i);
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    ASSERT_EQ(take(connect, 5).size(), 5u);
    // Shows that the first capture really was scaled. Without this the unchanged count at the end
    // of the test would prove nothing.
    EXPECT_GT(FakeCaptureBoard::scalerRequests(), 0);
    ASSERT_EQ(call(connect, kVideoInputSetCompressionOnOff, {0}), kIOReturnSuccess);

    FakeCaptureBoard::setInputMode(FakeCaptureBoard::kNoInputStandard);
    EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {FakeCaptureBoard::kMode720p}), kIOReturnNotReady);
    // Taken after the refused mode set and before capture restarts, so one single scaled frame
    // from here on makes the last check fail.
    const int scaledBefore = FakeCaptureBoard::scalerRequests();
    ASSERT_EQ(call(connect, kVideoInputSetCompressionOnOff, {1}), kIOReturnSuccess);
    const std::vector<Frame> frames = take(connect, 20);
    ASSERT_EQ(frames.size(), 20u);
    expectConsecutive(frames);
    EXPECT_EQ(FakeCaptureBoard::scalerRequests(), scaledBefore);
}

TEST_F(CaptureTest, LentFramesAreNeverOverwrittenAndComeBackOnRelease)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    // The client holds three frames while the ring goes round several times.
    const std::vector<Frame> held = take(connect, 3, false);
    ASSERT_EQ(held.size(), 3u);
    // With three of the 30 slots lent out at most 27 are left, so 120 frames go round them more
    // than four times. A driver that ignored the loan would have reused the held slots by then.
    const std::vector<Frame> later = take(connect, 120);
    ASSERT_EQ(later.size(), 120u);
    for (const Frame& frame : held) {
        uint32_t number = 0;
        memcpy(&number, reinterpret_cast<const void*>(frame.address), sizeof(number));
        EXPECT_EQ(number, frame.number);
        // The unchanged number shows that the picture was not overwritten; this loop shows that
        // the slot was not handed out a second time either.
        for (const Frame& other : later) {
            EXPECT_NE(other.address, frame.address);
        }
        EXPECT_EQ(call(connect, kVideoInputReleaseCompressBuffer, {frame.address}), kIOReturnSuccess);
    }
    // A second release changes nothing; the ring goes on delivering.
    EXPECT_EQ(call(connect, kVideoInputReleaseCompressBuffer, {held[0].address}), kIOReturnSuccess);
    // 12345 is not the address of any frame. The release still reports success and, as the frames
    // taken next show, does not disturb the ring.
    EXPECT_EQ(call(connect, kVideoInputReleaseCompressBuffer, {12345}), kIOReturnSuccess);
    const std::vector<Frame> after = take(connect, 40);
    ASSERT_EQ(after.size(), 40u);
    expectConsecutive(after);
}

// A client that stops polling while the ring fills: the newest unread frame gives way to the next one, which then
// stands for both periods, so every frame after a loss carries the periods lost before it.
TEST_F(CaptureTest, FramesLostToAFullRingAreCountedInTheNextFramesRepeat)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    const std::vector<Frame> first = take(connect, 1);
    ASSERT_EQ(first.size(), 1u);
    // No polling here, so unread frames pile up until the ring is full and the driver has to drop
    // some.
    for (int tick = 0; tick < 2000; ++tick) {
        FakeCaptureBoard::tick();
    }
    const std::vector<Frame> later = take(connect, 60);
    ASSERT_EQ(later.size(), 60u);
    uint32_t previous = first[0].number;
    uint32_t lost = 0;
    for (const Frame& frame : later) {
        // The repeat closes the gap exactly. If the last frame was 12 and three periods were lost,
        // the next one has number 16 and repeat 4: 12 + 4 = 16, and 4 - 1 = 3 is added to the
        // losses.
        EXPECT_EQ(frame.number, previous + frame.repeat) << "frame " << frame.number;
        lost += frame.repeat - 1;
        previous = frame.number;
    }
    EXPECT_GT(lost, 0u);
}

TEST_F(CaptureTest, InputLossReportsOneMarkerPerLostPeriodThenResumes)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    ASSERT_EQ(take(connect, 10).size(), 10u);
    FakeCaptureBoard::setGenlocked(false);
    // Exactly two frame periods without genlock, hence two markers below. They are fetched without
    // ticking in between, so both must already be waiting.
    FakeCaptureBoard::ticks(2 * kClocksPerFrame);
    FakeCaptureBoard::setGenlocked(true);
    CompressDoneFrameInfo info = {};
    for (int marker = 0; marker < 2; ++marker) {
        ASSERT_EQ(compressDone(connect, &info), kIOReturnSuccess);
        EXPECT_EQ(info.repeatCount, kDroppedFrameMarker);
        EXPECT_EQ(info.frameAddress, 0u);
    }
    const std::vector<Frame> resumed = take(connect, 10);
    ASSERT_EQ(resumed.size(), 10u);
    EXPECT_NE(resumed[0].repeat, kDroppedFrameMarker);
    // A marker left among these frames would have number 0 and break the sequence, so this also
    // shows that no third one was reported.
    expectConsecutive(resumed);
}

TEST_F(CaptureTest, FramesBeforeTheFirstAudioStampAreNotDelivered)
{
    const task_port_t owner = task(501);
    // Forty frame periods ahead of the present clock, far enough that a driver which ignored the
    // stamp would deliver all 20 frames before it and fail the clock check.
    const uint32_t audioStart = FakeCaptureBoard::hardwareClock() + 40 * kClocksPerFrame;
    FakeCaptureBoard::setFirstAudioTimeStamp(audioStart);
    FakeCaptureBoard::setCaptureRunning(true);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    const std::vector<Frame> frames = take(connect, 20);
    ASSERT_EQ(frames.size(), 20u);
    EXPECT_GE(FakeCaptureBoard::hardwareClock(), audioStart);
    expectConsecutive(frames);
}

TEST_F(CaptureTest, OnlyTheTaskHoldingTheTokenDrivesTheCapture)
{
    const task_port_t owner = task(501);
    const task_port_t stranger = task(502);
    // Opened while nobody holds the token. Opening does not claim it, which is why the owner below
    // can still start its capture.
    const io_connect_t other = open(stranger);
    mach_vm_address_t ring = 0;
    // Mapping before anyone sets a mode is open to every task.
    ASSERT_EQ(map(other, stranger, &ring), kIOReturnSuccess);
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    // A second connection of the owner's task shares the capture.
    const io_connect_t second = open(owner);
    CompressDoneFrameInfo info = {};
    EXPECT_EQ(compressDone(second, &info), kIOReturnSuccess);

    mach_vm_address_t refused = 0;
    // Opening a connection works for the stranger even now; it is the mapping that is refused once
    // the capture has an owner.
    EXPECT_EQ(map(open(stranger), stranger, &refused), kIOReturnExclusiveAccess);
    EXPECT_EQ(compressDone(other, &info), kIOReturnExclusiveAccess);
    // The refusal depends on who calls, not on the argument: the owner's release of an unknown
    // address succeeds, while a stranger gets the access error.
    EXPECT_EQ(call(other, kVideoInputReleaseCompressBuffer, {0}), kIOReturnExclusiveAccess);
    EXPECT_EQ(call(other, kVideoInputSetCompressionOnOff, {0}), kIOReturnExclusiveAccess);
    EXPECT_EQ(call(other, kVideoInputSetVideoMode, {0}), kIOReturnExclusiveAccess);
    // Shared state and listings stay open.
    uint64_t value = 0;
    EXPECT_EQ(call(other, kVideoInputGetNumberOfModes, {}, &value), kIOReturnSuccess);
    EXPECT_EQ(value, uint64_t(FakeCaptureBoard::kModeCount));
    EXPECT_EQ(call(other, kVideoInputSetProcAmp, {1, 77}), kIOReturnSuccess);

    // Closing the second connection stops nothing; closing the owner's switches capture off, then the token goes.
    close(second);
    EXPECT_TRUE(FakeCaptureBoard::writeDmaEnabled());
    EXPECT_TRUE(FakeCaptureBoard::videoTokenHeld());
    close(connect);
    EXPECT_FALSE(FakeCaptureBoard::writeDmaEnabled());
    EXPECT_FALSE(FakeCaptureBoard::videoTokenHeld());
    // The same call from the same connection was refused above, so the change in result comes from
    // the owner's close alone.
    EXPECT_EQ(call(other, kVideoInputSetVideoMode, {0}), kIOReturnSuccess);
}

TEST_F(CaptureTest, ModeSettingResultsAndRectangles)
{
    const task_port_t owner = task(501);
    const io_connect_t connect = open(owner);
    Rect rect = {};
    size_t size = sizeof(rect);
    // There is no digitizer rectangle until a mode has been set. The refused modes below do not
    // count as set, so the same query fails again after them.
    EXPECT_EQ(IOConnectCallStructMethod(connect, kVideoInputGetDigitizerRect, nullptr, 0, &rect, &size),
              kIOReturnError);
    ASSERT_EQ(IOConnectCallStructMethod(connect, kVideoInputGetMaxSrcRect, nullptr, 0, &rect, &size), kIOReturnSuccess);
    EXPECT_EQ(rect.right, 2048);
    EXPECT_EQ(rect.bottom, 1152);

    // The RGB mode is in the board's list, but the write DMA does not support its format. The two
    // after it fail for another reason: they lie outside the list.
    EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {FakeCaptureBoard::kModeRGB}), kIOReturnError);
    EXPECT_TRUE(FakeCaptureBoard::writeDmaEnabled());  // enabled whatever the result
    EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {99}), kIOReturnError);
    EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {UINT64_MAX}), kIOReturnError);
    EXPECT_EQ(IOConnectCallStructMethod(connect, kVideoInputGetDigitizerRect, nullptr, 0, &rect, &size),
              kIOReturnError);
    ASSERT_EQ(call(connect, kVideoInputSetVideoMode, {FakeCaptureBoard::kModeNTSC}), kIOReturnSuccess);
    ASSERT_EQ(IOConnectCallStructMethod(connect, kVideoInputGetDigitizerRect, nullptr, 0, &rect, &size),
              kIOReturnSuccess);
    EXPECT_EQ(rect.right, 720);
    EXPECT_EQ(rect.bottom, 486);

    // A scaled mode whose scaler never finishes its clears fails after the bounded wait.
    FakeCaptureBoard::setInputMode(FakeCaptureBoard::kMode1080i);
    // Capturing 720p from a 1080i input needs the scaler, and with this set its requests are never
    // reported done. The mode set has to give up by itself, because the test does not tick the
    // board meanwhile.
    FakeCaptureBoard::setScalerNeverDone(true);
    EXPECT_EQ(call(connect, kVideoInputSetVideoMode, {FakeCaptureBoard::kMode720p}), kIOReturnTimeout);
}

TEST_F(CaptureTest, ProcAmpSelectorsMapEachControlAndRefuseOthers)
{
    const io_connect_t connect = open(task(501));
    // A value goes in as 64 bits and only its low 16 are kept: 0x10007 comes back as 7, while
    // 65535 is the largest that survives unchanged. The four defaults differ, so a mixed-up
    // control would show.
    struct Case {
        uint64_t which;
        uint64_t set;
        uint64_t stored;
        uint64_t defaultValue;
    };
    for (const Case& c : {Case{kVideoInputProcAmpBrightness, 5, 5, 100}, Case{kVideoInputProcAmpHue, 0x10007, 7, 101},
                          Case{kVideoInputProcAmpSaturation, 300, 300, 102},
                          Case{kVideoInputProcAmpContrast, 65535, 65535, 103}}) {
        SCOPED_TRACE(c.which);
        uint64_t value = 0;
        ASSERT_EQ(call(connect, kVideoInputSetProcAmp, {c.which, c.set}), kIOReturnSuccess);
        EXPECT_EQ(FakeCaptureBoard::procAmp(uint32_t(c.which)), c.stored);
        ASSERT_EQ(call(connect, kVideoInputGetProcAmp, {c.which}, &value), kIOReturnSuccess);
        EXPECT_EQ(value, c.stored);
        ASSERT_EQ(call(connect, kVideoInputGetDefaultProcAmp, {c.which}, &value), kIOReturnSuccess);
        EXPECT_EQ(value, c.defaultValue);
    }
    uint64_t value = 0;
    // Two controls the driver does not offer, and a selector that would shrink to 0 if it were cut
    // to 32 bits.
    const uint64_t refused[] = {kVideoInputProcAmpSharpness, kVideoInputProcAmpWhiteLevel, uint64_t{1} << 32};
    for (uint64_t bad : refused) {
        EXPECT_EQ(call(connect, kVideoInputGetProcAmp, {bad}, &value), kIOReturnError);
        EXPECT_EQ(call(connect, kVideoInputSetProcAmp, {bad, 1}), kIOReturnError);
        EXPECT_EQ(call(connect, kVideoInputGetDefaultProcAmp, {bad}, &value), kIOReturnError);
    }
    EXPECT_EQ(call(connect, kVideoInputGetPulldownRemovalStartOffset, {}, &value), kIOReturnSuccess);
    // The 3 here and the 1 below are the fake controller's fixed answers, so these checks show
    // that the values pass through the driver unchanged.
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(call(connect, kVideoInputIsVaricamFlagValid, {}, &value), kIOReturnSuccess);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(call(connect, kVideoInputGetModeDescriptor, {0}), kIOReturnBadArgument);  // output size checked first
}

TEST_F(CaptureTest, TheRingOutlivesTheDriverWhileMapped)
{
    const task_port_t owner = task(501);
    mach_vm_address_t ring = 0;
    const io_connect_t connect = startCapture(owner, FakeCaptureBoard::kMode720p, &ring);
    // The frames are kept, so the one read after the removal is still lent to the program.
    const std::vector<Frame> frames = take(connect, 2, false);
    ASSERT_EQ(frames.size(), 2u);
    FakeCaptureBoard::removeBox();
    uint32_t number = 0;
    // Reads through the program's mapping after the driver's nub is gone. The mapping itself must
    // keep the ring memory alive, or this read would fault.
    memcpy(&number, reinterpret_cast<const void*>(frames[1].address), sizeof(number));
    EXPECT_EQ(number, frames[1].number);
    CompressDoneFrameInfo info = {};
    EXPECT_NE(compressDone(connect, &info), kIOReturnSuccess);
}
