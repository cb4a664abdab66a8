// The GP-DMA engine: scatter-gather lists in host memory, line mode with host line skip, both directions, the
// transfer rate and completion bit 20, one transfer at a time, refusals and injected faults.
#include "BoxHost.h"

#include <gtest/gtest.h>

#include <deque>
#include <numeric>

namespace EmulatorTest {
namespace {

constexpr uint32_t kDoneBit = 1u << 20;
constexpr uint32_t kStart = 1u << 31, kLineMode = 1u << 30, kToBoard = 1u << 29;

struct Chunk {
    std::vector<uint8_t>* buffer;
    size_t offset;
    size_t length;
};

class GpDmaTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    // Programs a transfer as the driver does: the list of the chunks (each cut into segments of at most 64 KB)
    // in host memory, then registers 98, 99, 100, 96, 97 and the command.
    void start(const std::vector<Chunk>& chunks, uint32_t boardAddress, uint32_t command, uint32_t lineWords = 0,
               uint32_t skip = 0)
    {
        std::vector<uint8_t>& list = m_lists.emplace_back();
        for (const Chunk& chunk : chunks) {
            uint64_t bus = busOf(*chunk.buffer) + chunk.offset;
            for (size_t done = 0; done < chunk.length; done += 65536) {
                uint64_t address = bus + done;
                uint32_t entry[3] = {uint32_t(address), uint32_t(address >> 32),
                                     uint32_t(std::min<size_t>(65536, chunk.length - done))};
                list.insert(list.end(), reinterpret_cast<uint8_t*>(entry), reinterpret_cast<uint8_t*>(entry + 3));
            }
        }
        uint64_t listBus = box.port.mapHost(list);
        host.write(Offset::GpDmaListLow, uint32_t(listBus));
        host.write(Offset::GpDmaListHigh, uint32_t(listBus >> 32));
        host.write(Offset::GpDmaListLength, uint32_t(list.size() / 4) & 0x1FFF);
        host.write(Offset::GpDmaBoardAddress, boardAddress);
        host.write(Offset::GpDmaLines, (skip << 16 | lineWords) & 0x1FFF07FF);
        host.write(Offset::GpDmaCommand, command);
    }
    void start(std::vector<uint8_t>& buffer, uint32_t boardAddress, uint32_t command, uint32_t lineWords = 0,
               uint32_t skip = 0)
    {
        start({{&buffer, 0, buffer.size()}}, boardAddress, command, lineWords, skip);
    }
    uint64_t busOf(std::vector<uint8_t>& buffer)
    {
        auto found = m_mapped.find(&buffer);
        return found != m_mapped.end() ? found->second : m_mapped[&buffer] = box.port.mapHost(buffer);
    }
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
    std::deque<std::vector<uint8_t>> m_lists;
    std::map<std::vector<uint8_t>*, uint64_t> m_mapped;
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
    start(frame, kBoard, kStart | kLineMode | kToBoard, kLine / 4, kRow - kLine);
    advance(20 * kNanosPerMilli);
    ASSERT_TRUE(done());
    for (size_t line = 0; line < kLines; ++line)
        ASSERT_EQ(memcmp(board(kBoard + line * kLine), &frame[line * kRow], kLine), 0) << "line " << line;

    std::vector<uint8_t> back(frame.size(), 0xEE);
    start(back, kBoard, kStart | kLineMode, kLine / 4, kRow - kLine);
    advance(20 * kNanosPerMilli);
    ASSERT_TRUE(done());
    for (size_t line = 0; line < kLines; ++line) {
        ASSERT_EQ(memcmp(&back[line * kRow], &frame[line * kRow], kLine), 0) << "line " << line;
        // The skipped host bytes are not the engine's to write.
        ASSERT_EQ(back[line * kRow + kLine], 0xEE);
    }
}

TEST_F(GpDmaTest, ScatteredHostChunksFollowTheListInOrder)
{
    std::vector<uint8_t> first = pattern(100000, 2), second = pattern(70000, 3);
    start({{&second, 1000, 30000}, {&first, 4, 90000}}, 0x1000, kStart | kToBoard);
    advance(kNanosPerMilli);
    ASSERT_TRUE(done());
    EXPECT_EQ(memcmp(board(0x1000), &second[1000], 30000), 0);
    EXPECT_EQ(memcmp(board(0x1000 + 30000), &first[4], 90000), 0);
    // A line crossing from one chunk into the next is still one line.
    start({{&second, 0, 1000}, {&first, 0, 3000}}, 0x40000, kStart | kLineMode | kToBoard, 300, 800);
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
    start(block, 0, kStart | kToBoard);  // 1 MB at 500 MB/s: 2 ms
    EXPECT_EQ(host.read(Offset::GpDmaStatus), 0u);
    std::vector<uint8_t> other = pattern(64, 5);
    start(other, 0x100000, kStart | kToBoard);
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
    start(block, 0, kStart | kToBoard);
    advance(kNanosPerMilli);
    EXPECT_FALSE(done());
    EXPECT_TRUE(log.contains("takes no command"));

    faults = {};
    faults.gpDmaBytesPerSecond = 1000;  // one second for the block
    box->setFaults(faults);
    start(block, 0, kStart | kToBoard);
    advance(kNanosPerSecond - 1);
    EXPECT_FALSE(done());
    advance(1);
    EXPECT_TRUE(done());

    faults = {};
    faults.gpDmaNeverDone = true;
    box->setFaults(faults);
    start(block, 0x1000, kStart | kToBoard);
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
        start(block, c.board, kStart | kToBoard);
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
