// The GP-DMA engine on the emulated machine: host frames to board memory and back, the words it programs, its
// refusals, and a queue that never stalls on a transfer the board cannot finish.
#include <IOKit/IOKernel.h>

#include <stdlib.h>
#include <string.h>

#include <memory>

#include <random>
#include <vector>

#include "DataMoverFixture.h"

namespace QuarnheimTest {
namespace {

// 1920 pixels of format 3 per line, in host rows padded to 5,632 bytes.
constexpr size_t kLineBytes = 5120;
constexpr size_t kRowBytes = 5632;
constexpr size_t kLines = 1080;
// Buffers of the board's memory map.
constexpr uint32_t kHDVideoBuffer1 = 5529600;
constexpr uint32_t kLastAudioPlaybackBuffer = 66697728;

std::vector<uint8_t> randomBytes(size_t length, uint32_t seed)
{
    std::vector<uint8_t> bytes(length);
    std::mt19937 random(seed);
    for (uint8_t& byte : bytes) {
        byte = uint8_t(random());
    }
    return bytes;
}

using GeneralPurposeDMATest = DataMoverTest;

TEST_F(GeneralPurposeDMATest, PaddedFrameLandsPackedAndComesBackIdentical)
{
    const std::vector<uint8_t> frame = randomBytes(kRowBytes * kLines, 1);
    const uint32_t board = kHDVideoBuffer1;
    const GpdmaTransfer toBoard = {const_cast<uint8_t*>(frame.data()), frame.size(), 0, board, 1, kLineBytes / 4,
                                   kRowBytes - kLineBytes};
    ASSERT_TRUE(moveByGpdma(toBoard));
    const uint8_t* packed = box().boardMemory() + board;
    for (size_t line = 0; line < kLines; ++line) {
        ASSERT_EQ(memcmp(packed + line * kLineBytes, &frame[line * kRowBytes], kLineBytes), 0) << line;
    }
    EXPECT_EQ(packed[kLines * kLineBytes], 0) << "wrote past the packed frame";

    std::vector<uint8_t> back(frame.size(), 0xEE);
    GpdmaTransfer toHost = toBoard;
    toHost.host = back.data();
    toHost.direction = 1;
    ASSERT_TRUE(moveByGpdma(toHost));
    for (size_t line = 0; line < kLines; ++line) {
        ASSERT_EQ(memcmp(&back[line * kRowBytes], &frame[line * kRowBytes], kLineBytes), 0) << line;
        ASSERT_EQ(back[line * kRowBytes + kLineBytes], 0xEE) << "the host padding was written, line " << line;
    }
}

TEST_F(GeneralPurposeDMATest, AudioBlockMovesAsOneBlock)
{
    const std::vector<uint8_t> block = randomBytes(32768, 2);
    const uint32_t board = kLastAudioPlaybackBuffer;
    ASSERT_TRUE(moveByGpdma({const_cast<uint8_t*>(block.data()), block.size(), 0, board}));
    EXPECT_EQ(memcmp(box().boardMemory() + board, block.data(), block.size()), 0);
    EXPECT_EQ(box().peekRegister(93), 0xA0000000u);
}

// The command and geometry words each kind of request leaves in registers 93 and 97.
TEST_F(GeneralPurposeDMATest, CommandBitsFollowDirectionModeAndSkip)
{
    struct Case {
        uint32_t direction, mode;
        uint16_t lineWords, skip;
        uint32_t command, geometry;
    } cases[] = {
        {0, 1, 960, 512, 0xE0000000, (512u << 16) + 960},
        {1, 1, 960, 512, 0xC0000000, (512u << 16) + 960},
        {2, 0, 0, 0, 0xA0000000, 0},
        {0, 1, 960, 0, 0xA0000000, 960},                // line mode needs a skip
        {1, 0, 960, 512, 0x80000000, (512u << 16) + 960},  // no line mode, but the skip is programmed
        {1, 1, 3000, 9000, 0xC0000000, ((9000u & 0x1FFF) << 16) + (3000 & 0x7FF)},
    };
    std::vector<uint8_t> host(16384, 0x11);
    for (const Case& c : cases) {
        moveByGpdma({host.data(), host.size(), c.direction, 0x100000, c.mode, c.lineWords, c.skip});
        EXPECT_EQ(box().peekRegister(93), c.command) << c.direction << " " << c.mode << " " << c.skip;
        EXPECT_EQ(box().peekRegister(97), c.geometry) << c.direction << " " << c.mode << " " << c.skip;
        EXPECT_EQ(box().peekRegister(96), 0x100000u);
    }
}

TEST_F(GeneralPurposeDMATest, MisalignedBoardAddressFails)
{
    std::vector<uint8_t> host(4096, 0x22);
    EXPECT_FALSE(moveByGpdma({host.data(), host.size(), 0, 0x10}));
    EXPECT_TRUE(log.contains("GeneralPurposeDMA::queueRequest - localMemoryBufferAddress does not meet alignment "
                             "requirements."));
    EXPECT_EQ(box().boardMemory()[0x10], 0);
    EXPECT_TRUE(moveByGpdma({host.data(), host.size(), 0, 0x20}));
    EXPECT_EQ(box().boardMemory()[0x20], 0x22);
}

TEST_F(GeneralPurposeDMATest, BusyEngineRefusesAndTheQueueGoesOn)
{
    std::vector<uint8_t> host(4096, 0x33);
    box().setFaults({.gpDmaRefused = true});
    ReplyRecorder replies;
    runGpdma({{host.data(), host.size(), 0, 0x1000}, {host.data(), host.size(), 0, 0x2000}}, replies);
    ASSERT_EQ(replies.count(), 2u);
    EXPECT_TRUE(replies.failed(0));
    EXPECT_TRUE(replies.failed(1));
    EXPECT_EQ(log.count("GeneralPurposeDMA::sendRequestToGpdma - FIFO is full."), 2u);

    box().setFaults({});
    EXPECT_TRUE(moveByGpdma({host.data(), host.size(), 0, 0x1000}));
}

// 12 MB of separate pages need 3,072 segments; the list holds 2,730. The transfer fails instead of moving only
// its first part, and the next one is not held up.
TEST_F(GeneralPurposeDMATest, TransferBeyondTheListFailsInsteadOfBeingCut)
{
    std::vector<uint8_t> large(12 << 20, 0x44);
    EXPECT_FALSE(moveByGpdma({large.data(), large.size(), 0, 0}));
    EXPECT_TRUE(log.contains("GeneralPurposeDMA::sendRequestToGpdma - transfer needs more than 2730 scatter-gather "
                             "segments."));
    EXPECT_EQ(box().boardMemory()[0], 0);

    // Exactly a full list of whole pages is one transfer.
    constexpr size_t kFull = 2730 * 4096;
    std::unique_ptr<uint8_t, decltype(&free)> full(static_cast<uint8_t*>(aligned_alloc(4096, kFull)), &free);
    memset(full.get(), 0x55, kFull);
    EXPECT_TRUE(moveByGpdma({full.get(), kFull, 0, 0}));
    EXPECT_EQ(box().peekRegister(100), 2730u * 3);
    EXPECT_EQ(box().boardMemory()[kFull - 1], 0x55);
}

TEST_F(GeneralPurposeDMATest, AudioOvertakesPendingFrames)
{
    std::vector<uint8_t> host(65536, 0x66);
    ReplyRecorder replies;
    runGpdma({{host.data(), host.size(), 0, 0x100000, 0, 0, 0, 20},
              {host.data(), host.size(), 0, 0x200000, 0, 0, 0, 20},
              {host.data(), host.size(), 0, 0x300000, 0, 0, 0, 10}},
             replies);
    ASSERT_EQ(replies.count(), 3u);
    EXPECT_EQ(replies.boardAddress(0), 0x100000u);
    EXPECT_EQ(replies.boardAddress(1), 0x300000u);
    EXPECT_EQ(replies.boardAddress(2), 0x200000u);
}

// The board forgets a transfer in flight when it powers down: it is reported failed at wake, and the queue
// serves the next one.
TEST_F(GeneralPurposeDMATest, WakeFailsTheTransferTheBoardForgot)
{
    std::vector<uint8_t> host(4096, 0x77);
    box().setFaults({.gpDmaNeverDone = true});
    ReplyRecorder replies;
    const auto ranges = queueGpdma({{host.data(), host.size(), 0, 0x1000}}, replies);
    sleepMS(100);
    EXPECT_EQ(replies.count(), 0u);

    IOKernel::setSystemPower(false);
    box().setPowered(false);
    box().setPowered(true);
    box().setFaults({});
    IOKernel::setSystemPower(true);
    ASSERT_TRUE(waitFor([&] { return replies.count() == 1; }));
    EXPECT_TRUE(replies.failed(0));
    EXPECT_TRUE(moveByGpdma({host.data(), host.size(), 0, 0x2000}));
}

// A box pulled out with a transfer in flight and another queued behind it: the board finishes neither, so both
// are reported failed as it goes, and their clients let go of the memory.
TEST_F(GeneralPurposeDMATest, RemovalFailsTheTransfersTheBoardHeld)
{
    std::vector<uint8_t> host(4096, 0x77);
    box().setFaults({.gpDmaNeverDone = true});
    ReplyRecorder replies;
    const auto ranges =
        queueGpdma({{host.data(), host.size(), 0, 0x1000}, {host.data(), host.size(), 0, 0x2000}}, replies);
    sleepMS(100);
    EXPECT_EQ(replies.count(), 0u);

    box().setFaults({.removed = true, .gpDmaNeverDone = true});
    machine().bus().unplug(machine().boxDevice(0));
    ASSERT_EQ(replies.count(), 2u);
    EXPECT_TRUE(replies.failed(0));
    EXPECT_TRUE(replies.failed(1));
}

}  // namespace
}  // namespace QuarnheimTest
