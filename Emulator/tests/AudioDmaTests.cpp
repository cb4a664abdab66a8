// The audio read and write engines: blocks of 16 channels at 48 kHz on exact time, bit 2 as a block is read and
// bit 0 as one is written, samples played and captured, time stamps.
#include "BoxHost.h"

#include <gtest/gtest.h>

#include <numeric>

namespace EmulatorTest {
namespace {

constexpr uint32_t kReadDone = 1u << 2, kWriteDone = 1u << 0;
constexpr uint32_t kEnabled = 0x08602000;  // what enabling an engine leaves in its control register
constexpr uint32_t kBlock = 16 * 512;       // 512 sample frames of 16 channels: 10.67 ms
constexpr uint32_t kPlayback = 66009600, kCapture = 66730496;

class AudioDmaTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    void enable(uint32_t control) { host.write(control, kEnabled); }
    void send(uint32_t addressOffset, uint32_t controlOffset, uint32_t address, uint32_t length)
    {
        host.write(addressOffset, address);
        host.write(controlOffset, ((kEnabled & 0x2FFF0000) + (length & 0xFFFF) + (1u << 30)) | 0x90000000);
    }
    void play(uint32_t address, uint32_t length = kBlock)
    {
        send(Offset::AudioReadAddress, Offset::AudioReadControl, address, length);
    }
    bool took(uint32_t bit)
    {
        bool raised = host.read(Offset::InterruptStatus) & bit;
        host.write(Offset::InterruptAcknowledge, bit);
        return raised;
    }
    int32_t* samples(uint32_t address) { return reinterpret_cast<int32_t*>(box->boardMemory() + address); }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

TEST_F(AudioDmaTest, AWaitingCommandFollowsWithoutAGapOnExactTime)
{
    std::iota(samples(kPlayback), samples(kPlayback) + 2 * kBlock, 1);
    enable(Offset::AudioReadControl);
    play(kPlayback);
    EXPECT_TRUE(took(kReadDone));  // an idle engine reads the block at once
    play(kPlayback + 4 * kBlock);
    advance(10666666);
    EXPECT_FALSE(took(kReadDone));
    advance(1);  // 8192 samples at 768,000 per second: 10,666,666.7 ns
    EXPECT_TRUE(took(kReadDone));
    advance(21333334 - 10666667);
    EXPECT_FALSE(took(kReadDone));
    std::vector<Emulator::AudioBlock> played = box->takeAudioPlayed();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[1].start, played[0].end);
    EXPECT_EQ(played[1].end - played[0].start, 21333334);
    EXPECT_EQ(played[1].address, kPlayback + 4 * kBlock);
    EXPECT_EQ(played[0].samples[0], 1);
    EXPECT_EQ(played[1].samples[kBlock - 1], int32_t(2 * kBlock));
    EXPECT_TRUE(played[0].synchronous);
}

TEST_F(AudioDmaTest, BlocksSentFromTheReadInterruptKeepExactTimeForMinutes)
{
    int blocks = 0;
    box.port.onLevel = [&](bool raised) {
        if (!raised)
            return;
        host.write(Offset::InterruptAcknowledge, host.read(Offset::InterruptStatus));
        ++blocks;
        play(kPlayback + (blocks % 22) * 4 * kBlock);
    };
    host.write(Offset::InterruptEnable, kReadDone);
    enable(Offset::AudioReadControl);
    Time start = Machine::Clock::get().now();
    play(kPlayback);
    advance(48 * kNanosPerSecond - 1);  // 4500 blocks of 512 frames are exactly 48 s
    EXPECT_EQ(blocks, 4500);
    advance(1);
    EXPECT_EQ(blocks, 4501);
    EXPECT_EQ(box->takeAudioPlayed().back().end - start, 48 * kNanosPerSecond);
}

// A driver serves the interrupt some time after it was raised: its next command still finds the block it read
// playing, so the run goes on without a gap.
TEST_F(AudioDmaTest, ACommandServedLateAfterTheReadInterruptFollowsWithoutAGap)
{
    enable(Offset::AudioReadControl);
    play(kPlayback);
    for (int block = 1; block <= 10; ++block) {
        EXPECT_TRUE(took(kReadDone)) << block;
        advance(3 * kNanosPerMilli);
        play(kPlayback + (block % 22) * 4 * kBlock);
        advance(10666667 - 3 * kNanosPerMilli);
    }
    std::vector<Emulator::AudioBlock> played = box->takeAudioPlayed();
    ASSERT_EQ(played.size(), 10u);
    for (size_t i = 1; i < played.size(); ++i)
        EXPECT_EQ(played[i].start, played[i - 1].end) << i;
}

TEST_F(AudioDmaTest, CaptureStoresTheFedSamplesAndStampsEachBlock)
{
    host.write(Offset::GenlockControl, 1);
    host.write(Offset::TickPeriod, 270432);  // 200 ticks per second
    std::vector<int32_t> fed(kBlock + 100);
    std::iota(fed.begin(), fed.end(), -5000);
    box->feedAudioInput(fed);
    memset(samples(kCapture), 0x55, 2 * 4 * kBlock);
    enable(Offset::AudioWriteControl);
    send(Offset::AudioWriteAddress, Offset::AudioWriteControl, kCapture, kBlock);
    advance(10666667);
    EXPECT_TRUE(took(kWriteDone));
    EXPECT_EQ(host.read(Offset::AudioTimeStamp), 2u);
    EXPECT_EQ(memcmp(samples(kCapture), fed.data(), 4 * kBlock), 0);
    send(Offset::AudioWriteAddress, Offset::AudioWriteControl, kCapture + 4 * kBlock, kBlock);
    advance(10666667);
    EXPECT_TRUE(took(kWriteDone));
    EXPECT_EQ(host.read(Offset::AudioTimeStamp), 4u);
    // The rest of what was fed, then silence.
    EXPECT_EQ(samples(kCapture + 4 * kBlock)[99], fed.back());
    EXPECT_EQ(samples(kCapture + 4 * kBlock)[100], 0);
    EXPECT_EQ(box->takeAudioCaptured().size(), 2u);
}

TEST_F(AudioDmaTest, DisablingStopsTheBlockAndCommandsNeedTheEnable)
{
    host.write(Offset::AudioReadControl, 0x90000000 | kBlock);  // a command before the engine was enabled
    EXPECT_TRUE(log.contains("while disabled"));
    enable(Offset::AudioReadControl);
    play(kPlayback);
    EXPECT_TRUE(took(kReadDone));
    advance(5 * kNanosPerMilli);
    host.write(Offset::AudioReadControl, 0x00602000);  // enable (false)
    advance(10 * kNanosPerMilli);
    EXPECT_TRUE(box->takeAudioPlayed().empty());
    enable(Offset::AudioReadControl);
    play(0x4000000 - 4096);
    advance(11 * kNanosPerMilli);
    EXPECT_TRUE(took(kReadDone));
    EXPECT_TRUE(log.contains("reaches beyond board memory: silence played"));
    EXPECT_EQ(box->takeAudioPlayed().back().samples[0], 0);
}

}  // namespace
}  // namespace EmulatorTest
