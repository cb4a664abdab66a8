// The audio driver on a fake board, through the audio family's client side: naming and controls, a tone out and
// a tone in sample-exact, the audio token, and a box removed with transfers in flight.
#include "FakeAudioBoard.h"

#include <IOKit/audio/IOAudioControl.h>
#include <IOKit/audio/IOAudioDevice.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineClient.h>
#include <IOKit/audio/IOAudioStream.h>
#include <libkern/c++/OSString.h>

#include <SampleConversion.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using FakeAudioBoard::kBlockFrames;
using FakeAudioBoard::kBlockNanoseconds;
using FakeAudioBoard::kChannels;

constexpr uint64_t kSecond = 1000000000;

// Frame t of the client's tone: a ramp per channel, each channel its own offset, well inside full scale.
float toneSample(uint64_t t, uint32_t channel)
{
    return (float(t % 4096) + 4096.0f * float(channel)) / 131072.0f - 0.25f;
}

std::vector<int32_t> toneWords(uint64_t t)
{
    float frame[kChannels];
    for (uint32_t c = 0; c < kChannels; ++c) {
        frame[c] = toneSample(t, c);
    }
    std::vector<int32_t> words(kChannels);
    Float32ToNativeInt32_X86(frame, words.data(), kChannels);
    return words;
}

class AudioDriverTest : public testing::Test {
protected:
    void SetUp() override { FakeAudioBoard::start(); }
    void TearDown() override
    {
        if (m_client) {
            m_client->release();
        }
        if (m_device) {
            m_device->release();
        }
        EXPECT_EQ(FakeAudioBoard::stop(), 0);
    }
    IOAudioDevice* device()
    {
        if (!m_device) {
            m_device = IOAudioDevice::copyDeviceWithName("fake Audio Driver");
        }
        return m_device;
    }
    IOAudioEngine* engine(IOAudioStreamDirection direction)
    {
        for (unsigned i = 0; device() && i < device()->getAudioEngineCount(); ++i) {
            IOAudioEngine* engine = device()->getAudioEngine(i);
            if (engine->getAudioStream(direction)) {
                return engine;
            }
        }
        return nullptr;
    }
    IOAudioEngineClient* client(IOAudioStreamDirection direction)
    {
        m_client = IOAudioEngineClient::withEngine(engine(direction), direction);
        return m_client;
    }

    IOAudioDevice* m_device = nullptr;
    IOAudioEngineClient* m_client = nullptr;
};

TEST_F(AudioDriverTest, PublishesTheBoxAsASixteenChannelDeviceWithItsControls)
{
    ASSERT_NE(device(), nullptr);
    ASSERT_EQ(device()->getAudioEngineCount(), 2u);
    for (IOAudioStreamDirection direction : {kIOAudioStreamDirectionInput, kIOAudioStreamDirectionOutput}) {
        IOAudioEngine* e = engine(direction);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getAudioStream(direction)->getFormat()->fNumChannels, kChannels);
        EXPECT_EQ(e->getSampleRate()->whole, 48000u);
        ASSERT_EQ(e->getControlCount(), 3u);
        for (unsigned i = 0; i < 3; ++i) {
            IOAudioControl* control = e->getControl(i);
            const SInt32 value = control->getType() == kIOAudioControlTypeToggle ? 1 : 100;
            EXPECT_EQ(control->setValue(value), kIOReturnSuccess);
        }
    }
    EXPECT_EQ(engine(kIOAudioStreamDirectionOutput)->getNumSampleFramesPerBuffer(), 21 * kBlockFrames);
    EXPECT_EQ(engine(kIOAudioStreamDirectionInput)->getNumSampleFramesPerBuffer(), 10 * kBlockFrames);
}

TEST(AudioDeviceNameTest, ALongProductNameIsCutTo63Characters)
{
    const std::string product(60, 'p');
    FakeAudioBoard::start(product.c_str());
    IOAudioDevice* device = IOAudioDevice::copyDeviceWithName((product + " Au").c_str());
    ASSERT_NE(device, nullptr);
    device->release();
    EXPECT_EQ(FakeAudioBoard::stop(), 0);
}

TEST_F(AudioDriverTest, AClientToneComesOutOfTheBoxSampleExact)
{
    ASSERT_NE(client(kIOAudioStreamDirectionOutput), nullptr);
    ASSERT_EQ(m_client->startOutput([](float* samples, UInt32 frames, UInt64 sampleTime) {
        for (UInt32 f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < kChannels; ++c) {
                samples[f * kChannels + c] = toneSample(sampleTime + f, c);
            }
        }
    }), kIOReturnSuccess);
    FakeAudioBoard::advance(kSecond);
    const std::vector<int32_t> played = FakeAudioBoard::played();
    ASSERT_GT(played.size(), 40u * kBlockFrames * kChannels);
    size_t first = 0;
    while (first < played.size() && played[first] == 0) {
        ++first;
    }
    ASSERT_LT(first, played.size());
    first -= first % kChannels;
    // The first sounding frame names where the tone starts; every frame after it follows sample by sample.
    uint64_t start = 0;
    while (start < 4096 && toneWords(start)[0] != played[first]) {
        ++start;
    }
    ASSERT_LT(start, 4096u);
    const size_t frames = (played.size() - first) / kChannels;
    for (size_t f = 0; f < frames; ++f) {
        const std::vector<int32_t> expected = toneWords(start + f);
        ASSERT_EQ(std::vector<int32_t>(played.begin() + first + f * kChannels,
                                       played.begin() + first + (f + 1) * kChannels),
                  expected)
            << "frame " << f;
    }
    EXPECT_EQ(m_client->framesSkipped(), 0u);
}

TEST_F(AudioDriverTest, ToneFedIntoTheInputsReachesTheClientFromTheFirstBlock)
{
    std::mutex lock;
    std::vector<float> received;
    ASSERT_NE(client(kIOAudioStreamDirectionInput), nullptr);
    ASSERT_EQ(m_client->startInput([&](const float* samples, UInt32 frames, UInt64) {
        std::lock_guard<std::mutex> guard(lock);
        received.insert(received.end(), samples, samples + frames * kChannels);
    }), kIOReturnSuccess);
    FakeAudioBoard::advance(kSecond);
    EXPECT_TRUE(FakeAudioBoard::captureRunning());
    EXPECT_NE(FakeAudioBoard::firstAudioTimeStamp(), 0xFFFFFFFFu);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_GT(received.size(), 20u * kBlockFrames * kChannels);
    // The ring starts with the first block captured, transferred once the second one is in.
    for (size_t f = 0; f < received.size() / kChannels; ++f) {
        int32_t words[kChannels];
        float expected[kChannels];
        for (uint32_t c = 0; c < kChannels; ++c) {
            words[c] = FakeAudioBoard::inputSample(f, c);
        }
        NativeInt32ToFloat32_X86(words, expected, kChannels);
        ASSERT_EQ(std::vector<float>(received.begin() + f * kChannels, received.begin() + (f + 1) * kChannels),
                  std::vector<float>(expected, expected + kChannels))
            << "frame " << f;
    }
}

TEST_F(AudioDriverTest, TheAudioTokenGoesToOneEngineAtATime)
{
    ASSERT_NE(client(kIOAudioStreamDirectionInput), nullptr);
    ASSERT_EQ(m_client->startInput([](const float*, UInt32, UInt64) {}), kIOReturnSuccess);
    FakeAudioBoard::advance(kBlockNanoseconds);
    const bool mutedBefore = FakeAudioBoard::outputsMuted();
    IOAudioEngineClient* output = IOAudioEngineClient::withEngine(engine(kIOAudioStreamDirectionOutput),
                                                                  kIOAudioStreamDirectionOutput);
    EXPECT_EQ(output->startOutput([](float*, UInt32, UInt64) {}), kIOReturnExclusiveAccess);
    EXPECT_EQ(FakeAudioBoard::outputsMuted(), mutedBefore);
    output->release();
    m_client->stop();
    // Held by the video output driver for an SDK client, the token is refused to the playback engine too.
    ASSERT_TRUE(FakeAudioBoard::takeAudioToken(this));
    output = IOAudioEngineClient::withEngine(engine(kIOAudioStreamDirectionOutput), kIOAudioStreamDirectionOutput);
    EXPECT_EQ(output->startOutput([](float*, UInt32, UInt64) {}), kIOReturnExclusiveAccess);
    output->release();
    EXPECT_TRUE(FakeAudioBoard::releaseAudioToken(this));
}

TEST_F(AudioDriverTest, ABoxRemovedWhilePlayingStopsTheClientAfterItsTransfersEnd)
{
    ASSERT_NE(client(kIOAudioStreamDirectionOutput), nullptr);
    ASSERT_EQ(m_client->startOutput([](float* samples, UInt32 frames, UInt64) {
        std::fill(samples, samples + frames * kChannels, 0.5f);
    }), kIOReturnSuccess);
    FakeAudioBoard::advance(kSecond / 10);
    FakeAudioBoard::holdTransfers(true);
    FakeAudioBoard::advance(kSecond / 20);
    FakeAudioBoard::removeBox();
    EXPECT_TRUE(m_client->engineStopped());
    EXPECT_EQ(FakeAudioBoard::transfersAfterFree(), 0);
}

}  // namespace
