// The audio DMA engines on the emulated machine, driven as the audio engines drive them: a block per command,
// the next one sent from the completion handler, played and captured in order and on exact time.
#include <string.h>

#include <vector>

#include <DriverHelpers/InterruptHandler.h>

#include "DataMoverFixture.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace QuarnheimTest {
namespace {

// 512 frames of 16 channels, 32-bit samples: one 32 KB board buffer, 10.67 ms at 48 kHz.
constexpr uint32_t kBlockSamples = 16 * 512;
constexpr uint32_t kBlockBytes = kBlockSamples * 4;
constexpr uint32_t kPlaybackBuffers = 66009600;
constexpr uint32_t kCaptureBuffers = 66730496;
constexpr int kBlocks = 6;
constexpr uint32_t kBuffersInTurn = 3;

// Where sample `count` of a run falls, from the run's start: count / (16 x 48000) s, rounded up.
Machine::Time runTime(uint64_t samples)
{
    return (samples * Machine::kNanosPerSecond + 768000 - 1) / 768000;
}

std::vector<int32_t> blockSamples(int block)
{
    std::vector<int32_t> samples(kBlockSamples);
    for (uint32_t i = 0; i < kBlockSamples; ++i) {
        samples[i] = int32_t((block + 1) << 24 | i);
    }
    return samples;
}

// Sends the next block from the completion handler, as the audio engines do, until `kBlocks` were sent; a
// capture also notes each block's time stamp with the board's tick counter at that moment.
class BlockChain : public InterruptHandler {
public:
    BlockChain(Emulator::Box& box, uint32_t buffers, AudioReadDMAInterface* reader, AudioWriteDMAInterface* writer)
        : m_box(box), m_buffers(buffers), m_reader(reader), m_writer(writer)
    {
    }

    void sendNext()
    {
        const uint32_t address = m_buffers + (m_sent % kBuffersInTurn) * kBlockBytes;
        if (m_reader) {
            m_reader->sendReadCommand(address, kBlockSamples, true);
        } else {
            m_writer->sendWriteCommand(address, kBlockSamples, true);
        }
        ++m_sent;
    }

    void handleSecondaryInterrupt(const InterruptDispatcher*) override
    {
        if (m_writer) {
            uint32_t stamp = 0;
            EXPECT_TRUE(m_writer->getTimeStamp(&stamp));
            stamps.push_back(stamp);
            ticks.push_back(m_box.tickCounter());
            // The block just stored, before its buffer comes round again.
            const uint32_t address = m_buffers + ((m_sent - 1) % kBuffersInTurn) * kBlockBytes;
            stored.emplace_back(kBlockSamples);
            memcpy(stored.back().data(), m_box.boardMemory() + address, kBlockBytes);
        }
        if (m_sent < kBlocks) {
            sendNext();
        }
    }

    std::vector<uint32_t> stamps;
    std::vector<uint32_t> ticks;
    std::vector<std::vector<int32_t>> stored;

private:
    Emulator::Box& m_box;
    uint32_t m_buffers;
    AudioReadDMAInterface* m_reader;
    AudioWriteDMAInterface* m_writer;
    int m_sent = 0;
};

class AudioDMATest : public DataMoverTest {
protected:
    void TearDown() override
    {
        if (m_chain) {
            onWorkLoop([&] {
                m_dispatcher->unregisterInterruptCallback(m_chain.get(), kInterruptTypeSecondary);
            });
        }
        DataMoverTest::TearDown();
    }

    // Starts the chain on the work loop: the engine enabled, the first command sent.
    void start(InterruptDispatcher* dispatcher, std::unique_ptr<BlockChain> chain, const std::function<void()>& enable)
    {
        m_dispatcher = dispatcher;
        m_chain = std::move(chain);
        m_dispatcher->registerInterruptCallback(m_chain.get(), kInterruptTypeSecondary);
        onWorkLoop([&] {
            enable();
            m_chain->sendNext();
        });
    }

    // The blocks follow one another without a gap, each on the exact time of its samples.
    static void expectExactTimes(const std::vector<Emulator::AudioBlock>& blocks, uint32_t buffers)
    {
        ASSERT_EQ(blocks.size(), size_t(kBlocks));
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].address, buffers + (i % kBuffersInTurn) * kBlockBytes) << i;
            EXPECT_EQ(blocks[i].length, kBlockSamples) << i;
            EXPECT_TRUE(blocks[i].synchronous) << i;
            EXPECT_EQ(blocks[i].start - blocks[0].start, runTime(i * kBlockSamples)) << i;
            EXPECT_EQ(blocks[i].end - blocks[0].start, runTime((i + 1) * kBlockSamples)) << i;
        }
    }

    InterruptDispatcher* m_dispatcher = nullptr;
    std::unique_ptr<BlockChain> m_chain;
};

TEST_F(AudioDMATest, PlayedBlocksCompleteInOrderOnExactTime)
{
    for (uint32_t buffer = 0; buffer < kBuffersInTurn; ++buffer) {
        const std::vector<int32_t> samples = blockSamples(buffer);
        memcpy(box().boardMemory() + kPlaybackBuffers + buffer * kBlockBytes, samples.data(), kBlockBytes);
    }
    AudioReadDMAInterface* engine = audioNub()->getAudioReadDMAInterfacePointer();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(videoOutputNub()->getAudioReadDMAInterfacePointer(), engine);
    start(engine, std::make_unique<BlockChain>(box(), kPlaybackBuffers, engine, nullptr),
          [&] { engine->enable(true); });
    sleepMS(100);

    const std::vector<Emulator::AudioBlock> blocks = box().takeAudioPlayed();
    expectExactTimes(blocks, kPlaybackBuffers);
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].samples, blockSamples(int(i % kBuffersInTurn))) << i;
    }
    onWorkLoop([&] { engine->enable(false); });
}

TEST_F(AudioDMATest, CapturedBlocksKeepTheirSamplesAndTimeStamps)
{
    // The board clock ticks at 200 Hz, as for a 50 Hz standard.
    writeRegisterBits(44, 372570, 0xFFFFFFFF);
    std::vector<int32_t> input;
    for (int block = 0; block < kBlocks; ++block) {
        const std::vector<int32_t> samples = blockSamples(block);
        input.insert(input.end(), samples.begin(), samples.end());
    }
    box().feedAudioInput(input);
    AudioWriteDMAInterface* engine = audioNub()->getAudioWriteDMAInterfacePointer();
    ASSERT_NE(engine, nullptr);
    start(engine, std::make_unique<BlockChain>(box(), kCaptureBuffers, nullptr, engine),
          [&] { engine->enable(true); });
    sleepMS(100);

    const std::vector<Emulator::AudioBlock> blocks = box().takeAudioCaptured();
    expectExactTimes(blocks, kCaptureBuffers);
    ASSERT_EQ(m_chain->stored.size(), size_t(kBlocks));
    for (int block = 0; block < kBlocks; ++block) {
        EXPECT_EQ(m_chain->stored[block], blockSamples(block)) << block;
        EXPECT_EQ(m_chain->stamps[block], m_chain->ticks[block]) << block;
    }
    // 10.67 ms blocks on a 5 ms tick: two or three ticks apart.
    for (int block = 1; block < kBlocks; ++block) {
        EXPECT_GE(m_chain->stamps[block] - m_chain->stamps[block - 1], 2u) << block;
        EXPECT_LE(m_chain->stamps[block] - m_chain->stamps[block - 1], 3u) << block;
    }
    onWorkLoop([&] { engine->enable(false); });
}

}  // namespace
}  // namespace QuarnheimTest
