// The GP-DMA engine: scatter-gather lists in host memory, line mode with host line skip, both directions, the
// transfer rate and completion bit 20, one transfer at a time, refusals and injected faults.
#include "EngineHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <numeric>
#include <thread>

namespace EmulatorTest {
namespace {

constexpr uint32_t kDoneBit = 1u << 20;
constexpr uint32_t kStart = kGpDmaStart, kLineMode = kGpDmaLineMode, kToBoard = kGpDmaToBoard;

class GpDmaTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    bool done()
    {
        bool raised = host.read(Offset::InterruptStatus) & kDoneBit;
        host.write(Offset::InterruptAcknowledge, kDoneBit);
        return raised;
    }
    uint8_t* board(uint32_t address) { return box->boardMemory() + address; }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
    GpDmaHost dma{box, host};
};

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed + i / 4093);
    return bytes;
}

TEST_F(GpDmaTest, PaddedHostFrameLandsPackedAndComesBackIdentical)
{
    constexpr size_t kLine = 5120, kRow = kLine + 256, kLines = 1080;  // 1920 pixels of format 3, padded rows
    constexpr uint32_t kBoard = 5529600;                               // HD buffer 1
    std::vector<uint8_t> frame = pattern(kRow * kLines, 1);
    dma.start(frame, kBoard, kStart | kLineMode | kToBoard, kLine / 4, kRow - kLine);
    advance(20 * kNanosPerMilli);
    ASSERT_TRUE(done());
    for (size_t line = 0; line < kLines; ++line)
        ASSERT_EQ(memcmp(board(kBoard + line * kLine), &frame[line * kRow], kLine), 0) << "line " << line;

    std::vector<uint8_t> back(frame.size(), 0xEE);
    dma.start(back, kBoard, kStart | kLineMode, kLine / 4, kRow - kLine);
    advance(20 * kNanosPerMilli);
    ASSERT_TRUE(done());
    for (size_t line = 0; line < kLines; ++line) {
        ASSERT_EQ(memcmp(&back[line * kRow], &frame[line * kRow], kLine), 0) << "line " << line;
        // The skipped host bytes are not the engine's to write.
        ASSERT_EQ(back[line * kRow + kLine], 0xEE);
    }
}

// A buffer cleared by the scaler while nothing read it yet, then a frame moved over the middle of it, as a play
// fills the buffers it cleared: what comes back holds the move's bytes there and black above and below.
TEST_F(GpDmaTest, AMoveIntoAClearedBufferKeepsTheClearAroundIt)
{
    constexpr uint32_t kWidth = 1920, kLines = 40, kBoard = 5529600, kFrom = 15, kTo = 25;
    constexpr int kFormat = 2;
    const size_t line = Emulator::bytesPerLine(kWidth, kFormat);
    std::vector<uint8_t> before = pattern(line * kLines, 2);
    dma.start(before, kBoard, kStart | kToBoard);
    advance(20 * kNanosPerMilli);
    ASSERT_TRUE(done());
    queueClear(host, kWidth, kLines, kFormat, kBoard);
    advance(100 * kNanosPerMilli);
    // A move that starts and ends inside lines, and one that covers them whole.
    for (uint32_t start : {uint32_t(kFrom * line + 1280), uint32_t(kFrom * line)}) {
        SCOPED_TRACE(start);
        std::vector<uint8_t> frame = pattern((kTo - kFrom) * line, 3);
        dma.start(frame, kBoard + start, kStart | kToBoard);
        advance(20 * kNanosPerMilli);
        ASSERT_TRUE(done());
        std::vector<uint8_t> back(line * kLines, 0xEE);
        dma.start(back, kBoard, kStart);
        advance(20 * kNanosPerMilli);
        ASSERT_TRUE(done());
        std::vector<uint8_t> expected = Emulator::packPicture(Emulator::Picture(kWidth, kLines), kFormat);
        std::copy(frame.begin(), frame.end(), expected.begin() + start);
        for (size_t at = 0; at < back.size(); at += line)
            ASSERT_EQ(memcmp(&back[at], &expected[at], line), 0) << "line " << at / line;
        queueClear(host, kWidth, kLines, kFormat, kBoard);
        advance(100 * kNanosPerMilli);
    }
}

// A frame's move takes the host milliseconds: the line goes on following status and enable meanwhile, for causes
// that arise on other threads (a vertical sync, an acknowledge), and the move still completes.
TEST_F(GpDmaTest, AMoveUnderWayHoldsNoInterruptBack)
{
    constexpr uint32_t kScaler = 1u << 12;
    host.write(Offset::InterruptEnable, kScaler);
    std::vector<uint8_t> frame = pattern(64 * 1024, 4);
    std::promise<void> moving, raised;
    std::shared_future<void> raisedSeen = raised.get_future().share();
    std::atomic<bool> first{true};
    dma.start(frame, 0x2000, kStart | kToBoard);
    box.port.onDma = [&] {
        if (!first.exchange(false))
            return;
        moving.set_value();
        raisedSeen.wait();
    };
    std::thread mover([&] { advance(kNanosPerMilli); });
    moving.get_future().wait();
    box->raiseInterrupt(kScaler);
    EXPECT_TRUE(box.port.level);
    box->clearInterrupt(kScaler);
    EXPECT_FALSE(box.port.level);
    raised.set_value();
    mover.join();
    box.port.onDma = nullptr;
    advance(kNanosPerMilli);
    ASSERT_TRUE(done());
    EXPECT_EQ(memcmp(board(0x2000), frame.data(), frame.size()), 0);
}

TEST_F(GpDmaTest, ScatteredHostChunksFollowTheListInOrder)
{
    std::vector<uint8_t> first = pattern(100000, 2), second = pattern(70000, 3);
    dma.start({{&second, 1000, 30000}, {&first, 4, 90000}}, 0x1000, kStart | kToBoard);
    advance(kNanosPerMilli);
    ASSERT_TRUE(done());
    EXPECT_EQ(memcmp(board(0x1000), &second[1000], 30000), 0);
    EXPECT_EQ(memcmp(board(0x1000 + 30000), &first[4], 90000), 0);
    // A line crossing from one chunk into the next is still one line.
    dma.start({{&second, 0, 1000}, {&first, 0, 3000}}, 0x40000, kStart | kLineMode | kToBoard, 300, 800);
    advance(kNanosPerMilli);
    ASSERT_TRUE(done());
    std::vector<uint8_t> stream(second.begin(), second.begin() + 1000);
    stream.insert(stream.end(), first.begin(), first.begin() + 3000);
    for (size_t line = 0; line < 2; ++line)
        EXPECT_EQ(memcmp(board(0x40000 + line * 1200), &stream[line * 2000], 1200), 0);
}

TEST_F(GpDmaTest, CompletesOnTimeAtTheRateOneTransferAtATime)
{
    host.write(Offset::InterruptEnable, kDoneBit);
    std::vector<uint8_t> block = pattern(1000000, 4);
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0xFu);
    dma.start(block, 0, kStart | kToBoard);  // 1 MB at 500 MB/s: 2 ms
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0u);
    std::vector<uint8_t> other = pattern(64, 5);
    dma.start(other, 0x100000, kStart | kToBoard);
    EXPECT_TRUE(log.contains("a transfer is under way"));
    advance(2 * kNanosPerMilli - 1);
    EXPECT_FALSE(box.port.level);
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0u);
    advance(1);
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0xFu);
    EXPECT_EQ(memcmp(board(0), block.data(), block.size()), 0);
    EXPECT_NE(board(0x100000)[0], other[0]);
}

TEST_F(GpDmaTest, InjectedFaultsRefuseSlowOrNeverFinish)
{
    std::vector<uint8_t> block = pattern(1000, 6);
    Emulator::Faults faults;
    faults.gpDmaRefused = true;
    box->setFaults(faults);
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0u);
    dma.start(block, 0, kStart | kToBoard);
    advance(kNanosPerMilli);
    EXPECT_FALSE(done());
    EXPECT_TRUE(log.contains("takes no command"));

    faults = {};
    faults.gpDmaBytesPerSecond = 1000;  // one second for the block
    box->setFaults(faults);
    dma.start(block, 0, kStart | kToBoard);
    advance(kNanosPerSecond - 1);
    EXPECT_FALSE(done());
    advance(1);
    EXPECT_TRUE(done());

    faults = {};
    faults.gpDmaNeverDone = true;
    box->setFaults(faults);
    dma.start(block, 0x1000, kStart | kToBoard);
    advance(10 * kNanosPerSecond);
    EXPECT_FALSE(done());
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0u);
}

TEST_F(GpDmaTest, RefusedTransfersMoveNothingLogAndStillReportDone)
{
    std::vector<uint8_t> block = pattern(4096, 7);
    std::vector<uint8_t> empty;
    struct Case {
        uint32_t board;
        const char* line;
    } cases[] = {
        {0x4000000 - 2048, "outside board memory"},
        {0x10, "not 32-byte aligned"},
    };
    for (const Case& c : cases) {
        dma.start(block, c.board, kStart | kToBoard);
        advance(1);
        EXPECT_TRUE(done());
        EXPECT_TRUE(log.contains(c.line)) << c.line;
    }
    EXPECT_EQ(board(0x10)[0], 0);
    // A list entry that points where the host has nothing: the bus fails the access.
    host.write(Offset::GpDmaListLength, 0);
    host.write(Offset::GpDmaCommand, kStart | kToBoard);
    advance(1);
    EXPECT_TRUE(done());
    EXPECT_TRUE(log.contains("not a whole number of entries"));
    std::vector<uint8_t> list(12, 0);
    list[4] = 0x10;  // bus address 0x10_00000000, length 0x10000
    list[10] = 1;
    uint64_t listBus = box.port.mapHost(list);
    host.write(Offset::GpDmaListLow, uint32_t(listBus));
    host.write(Offset::GpDmaListHigh, uint32_t(listBus >> 32));
    host.write(Offset::GpDmaListLength, 3);
    host.write(Offset::GpDmaBoardAddress, 0);
    host.write(Offset::GpDmaCommand, kStart | kToBoard);
    advance(kNanosPerMilli);
    EXPECT_TRUE(done());
    EXPECT_TRUE(log.contains("bus error at bus address 0x1000000000"));
}

}  // namespace
}  // namespace EmulatorTest
