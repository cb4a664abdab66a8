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

#include <algorithm>
#include <mutex>
#include <shared_mutex>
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
    // With sixteen channels the numerator runs from 0 to 65535, so samples lie from -0.25 to just
    // under 0.25. Each step is 1/131072, a power of two, so the float arithmetic is exact. Channel
    // 1 at t = 0 gives 4096/131072 - 0.25 = -0.21875. The channels' ranges do not overlap, so
    // swapped channels show up as a mismatch, and the pattern repeats after 4096 frames.
    return (float(t % 4096) + 4096.0f * float(channel)) / 131072.0f - 0.25f;
}

// Gives the integer frame expected from the board by running the float frame through the library's
// own conversion, so the comparison already includes its rounding.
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

// Tests that loop over cases call TearDown and SetUp themselves to get a fresh board for each
// case, so both must work when repeated within one test.
class AudioDriverTest : public testing::Test {
protected:
    void SetUp() override { FakeAudioBoard::start(); }
    void TearDown() override
    {
        // The client goes first, then the device, and the board stops last, once the fixture's own
        // references are gone. Both pointers become null, so a later SetUp looks up the new device
        // instead of reusing the old one.
        OSSafeReleaseNULL(m_client);
        OSSafeReleaseNULL(m_device);
        EXPECT_EQ(FakeAudioBoard::stop(), 0);
    }
    // Looks the device up on first use and keeps the reference until TearDown. A failed lookup is
    // not remembered, so the next call asks again.
    IOAudioDevice* device()
    {
        if (!m_device) {
            m_device = IOAudioDevice::copyDeviceWithName("fake Audio Driver");
        }
        return m_device;
    }
    // Returns the first engine that has a stream in the given direction, or null if there is no
    // device or no match. The pointer is borrowed from the device and must not be released or used
    // after TearDown.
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
    // The fixture holds one client reference, the one TearDown releases, so call this once per
    // SetUp. A test that needs a second client creates and releases it itself.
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
            // Toggles are binary and take 1; the other controls are given 100. The point is that
            // the driver accepts the change.
            const SInt32 value = control->getType() == kIOAudioControlTypeToggle ? 1 : 100;
            EXPECT_EQ(control->setValue(value), kIOReturnSuccess);
        }
    }
    EXPECT_EQ(engine(kIOAudioStreamDirectionOutput)->getNumSampleFramesPerBuffer(), 21 * kBlockFrames);
    EXPECT_EQ(engine(kIOAudioStreamDirectionInput)->getNumSampleFramesPerBuffer(), 10 * kBlockFrames);
}

TEST(AudioDeviceNameTest, ALongProductNameIsCutTo63Characters)
{
    // Sixty letters plus the three characters of " Au" make 63, so the lookup succeeds just when
    // the longer name was cut there. The fixture is not used because this board needs its own
    // product name.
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
                // The tone is computed from the sample time rather than from a running counter, so
                // it stays continuous however the client divides its periods.
                samples[f * kChannels + c] = toneSample(sampleTime + f, c);
            }
        }
    }), kIOReturnSuccess);
    FakeAudioBoard::advance(kSecond);
    const std::vector<int32_t> played = FakeAudioBoard::played();
    ASSERT_GT(played.size(), 40u * kBlockFrames * kChannels);
    // Playback may begin with silence, so the search skips leading zero words. Channel 0 of the
    // tone is never zero, its samples staying below -0.21.
    size_t first = 0;
    while (first < played.size() && played[first] == 0) {
        ++first;
    }
    ASSERT_LT(first, played.size());
    // Rounds down to the start of a frame: with sixteen channels, word 35 would become word 32.
    first -= first % kChannels;
    // The first sounding frame names where the tone starts; every frame after it follows sample by sample.
    uint64_t start = 0;
    // Channel 0 alone identifies the phase, because its ramp takes a different value at each of
    // the 4096 steps. The result is a position within the period, not an absolute sample time;
    // reaching 4096 means no step matched.
    while (start < 4096 && toneWords(start)[0] != played[first]) {
        ++start;
    }
    ASSERT_LT(start, 4096u);
    // The division drops an incomplete last frame.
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
    // Guards the vector shared by the client's callback and the test body.
    std::mutex lock;
    std::vector<float> received;
    ASSERT_NE(client(kIOAudioStreamDirectionInput), nullptr);
    ASSERT_EQ(m_client->startInput([&](const float* samples, UInt32 frames, UInt64) {
        std::lock_guard<std::mutex> guard(lock);
        received.insert(received.end(), samples, samples + frames * kChannels);
    }), kIOReturnSuccess);
    FakeAudioBoard::advance(kSecond);
    EXPECT_TRUE(FakeAudioBoard::captureRunning());
    // 0xFFFFFFFF is also what the board reports when capture is stopped before any block is sent,
    // so another value shows that a start time was set.
    EXPECT_NE(FakeAudioBoard::firstAudioTimeStamp(), 0xFFFFFFFFu);
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_GT(received.size(), 20u * kBlockFrames * kChannels);
    // The ring starts with the first block captured, transferred once the second one is in.
    for (size_t f = 0; f < received.size() / kChannels; ++f) {
        int32_t words[kChannels];
        float expected[kChannels];
        for (uint32_t c = 0; c < kChannels; ++c) {
            // Received frame f is compared with input frame f, with no search for an offset. A
            // dropped, repeated or late first block would shift the rest and fail here.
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
    // Remembered so that the refused start below can be shown to leave the outputs' mute state as
    // it was.
    const bool mutedBefore = FakeAudioBoard::outputsMuted();
    IOAudioEngineClient* output = IOAudioEngineClient::withEngine(engine(kIOAudioStreamDirectionOutput),
                                                                  kIOAudioStreamDirectionOutput);
    EXPECT_EQ(output->startOutput([](float*, UInt32, UInt64) {}), kIOReturnExclusiveAccess);
    EXPECT_EQ(FakeAudioBoard::outputsMuted(), mutedBefore);
    output->release();
    // Stopping the input client gives the token back; without this the fixture could not take it
    // on the next line.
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
    // Transfers are held for 50 ms of board time before the removal, so the box goes away while
    // some are still unfinished.
    FakeAudioBoard::holdTransfers(true);
    FakeAudioBoard::advance(kSecond / 20);
    FakeAudioBoard::removeBox();
    FakeAudioBoard::advance(kBlockNanoseconds);  // the client's next period finds the engine stopped
    EXPECT_TRUE(m_client->engineStopped());
    EXPECT_EQ(FakeAudioBoard::transfersAfterFree(), 0);
}

}  // namespace

namespace {

// The output ring's length, the same 21 blocks that the publishing test checks against the engine
// itself.
constexpr UInt32 kRingFrames = 21 * kBlockFrames;

// The playback engine driven as the family drives it, clip by clip, without a client's pacing.
class OutputEngineTest : public AudioDriverTest {
protected:
    void SetUp() override
    {
        AudioDriverTest::SetUp();
        m_engine = engine(kIOAudioStreamDirectionOutput);
        ASSERT_NE(m_engine, nullptr);
        m_stream = m_engine->getAudioStream(kIOAudioStreamDirectionOutput);
        // One whole ring of interleaved samples, indexed by the same frame numbers as the ring, so
        // a clip's samples sit at the same position in both buffers.
        m_mix.resize(kRingFrames * kChannels);
    }
    void TearDown() override
    {
        // The engine has to stop before the base class releases the device and stops the board.
        // The flag is set only after a successful start and cleared here, so a repeated TearDown
        // does not stop it twice.
        if (m_started) {
            m_engine->stopAudioEngine();
            m_started = false;
        }
        AudioDriverTest::TearDown();
    }
    void startEngine()
    {
        ASSERT_EQ(m_engine->startAudioEngine(), kIOReturnSuccess);
        m_started = true;
    }
    // Clips `frames` frames of the tone that starts at `toneStart`, at the ring's frame `first`.
    void clip(UInt32 first, UInt32 frames, uint64_t toneStart)
    {
        for (UInt32 f = 0; f < frames; ++f) {
            for (uint32_t c = 0; c < kChannels; ++c) {
                // The mix position wraps at the ring's end, but the clip call below gets `first`
                // and `frames` unsplit, leaving the wrap to the driver.
                m_mix[((first + f) % kRingFrames) * kChannels + c] = toneSample(toneStart + f, c);
            }
        }
        std::shared_lock<std::shared_mutex> lock(m_engine->clientLock());
        ASSERT_EQ(m_engine->clipOutputSamples(m_mix.data(), m_stream->getSampleBuffer(), first, frames,
                                              m_stream->getFormat(), m_stream),
                  kIOReturnSuccess);
    }
    // Block b carries the tone from frame b * kBlockFrames, so consecutive blocks form one
    // unbroken ramp. The blocks must stay within the ring's 21, because `first` is passed on
    // without wrapping.
    void clipBlocks(UInt32 firstBlock, UInt32 blocks)
    {
        for (UInt32 b = firstBlock; b < firstBlock + blocks; ++b) {
            clip(b * kBlockFrames, kBlockFrames, uint64_t(b) * kBlockFrames);
        }
        FakeAudioBoard::advance(0);
    }
    // Played block `index` against the tone from `toneStart`; an empty tone is silence.
    static bool blockIs(const std::vector<int32_t>& played, size_t index, const int64_t toneStart)
    {
        const size_t words = kBlockFrames * kChannels;
        // A block that was not played in full counts as a mismatch, which also keeps the
        // comparison below inside the vector.
        if (played.size() < (index + 1) * words) {
            return false;
        }
        for (size_t f = 0; f < kBlockFrames; ++f) {
            const std::vector<int32_t> expected =
                toneStart < 0 ? std::vector<int32_t>(kChannels, 0) : toneWords(uint64_t(toneStart) + f);
            if (!std::equal(expected.begin(), expected.end(), played.begin() + index * words + f * kChannels)) {
                return false;
            }
        }
        return true;
    }

    IOAudioEngine* m_engine = nullptr;
    IOAudioStream* m_stream = nullptr;
    std::vector<float> m_mix;
    bool m_started = false;
};

TEST_F(OutputEngineTest, ReadingStartsByEachOfTheThreeRules)
{
    // Each row sets up one condition for the first read: with sound alone, two finished transfers;
    // with video prepared, either the start of video or fourteen blocks sent, even if none has
    // finished.
    struct Case {
        const char* rule;
        int preparedVideo;
        bool holdTransfers;
        UInt32 blocks;
        bool videoStarts;
        int readsBefore;  // after the blocks, before any start of video
        int readsAfter;
    };
    const Case cases[] = {
        {"sound alone: one block is not enough", 0, false, 1, false, 0, 0},
        {"sound alone: the second finished transfer", 0, false, 2, false, 1, 1},
        {"video prepared: waits for its first frame", 2, false, 2, true, 0, 1},
        {"video prepared: thirteen blocks on their way", 2, true, 13, false, 0, 0},
        {"video prepared: the fourteenth block sent", 2, true, 14, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // The framework has already run SetUp, so the first pass discards that board too. The
        // settings below must be made on the new board before the engine starts.
        TearDown();
        SetUp();
        FakeAudioBoard::setPreparedVideoBuffers(c.preparedVideo);
        FakeAudioBoard::holdTransfers(c.holdTransfers);
        startEngine();
        clipBlocks(0, c.blocks);
        // 100 microseconds is far shorter than a block, so the counts show the first read alone
        // and not the periodic ones that follow.
        FakeAudioBoard::advance(100000);
        EXPECT_EQ(FakeAudioBoard::readCommands(), c.readsBefore);
        if (c.videoStarts) {
            FakeAudioBoard::startOfVideo();
        }
        EXPECT_EQ(FakeAudioBoard::readCommands(), c.readsAfter);
        // Lets held transfers finish before the next pass tears the board down.
        FakeAudioBoard::holdTransfers(false);
        FakeAudioBoard::advance(100000);
    }
}

TEST_F(OutputEngineTest, SilencePlaysWhenTheClientFallsBehindAndReadingGoesOn)
{
    startEngine();
    clipBlocks(0, 2);
    FakeAudioBoard::advance(4 * kBlockNanoseconds);
    const std::vector<int32_t> played = FakeAudioBoard::played();
    EXPECT_TRUE(blockIs(played, 0, 0));
    EXPECT_TRUE(blockIs(played, 1, kBlockFrames));
    EXPECT_TRUE(blockIs(played, 2, -1));
    EXPECT_TRUE(blockIs(played, 3, -1));
    // One read starts as soon as the second block is in, and four block periods add one each: 1 +
    // 4 = 5, although the client supplied only two blocks.
    EXPECT_EQ(FakeAudioBoard::readCommands(), 5);
}

TEST_F(OutputEngineTest, ADiscontinuityWritesTwoBlocksAheadOfTheReadDMA)
{
    // The new clip lies at ring block 4, yet is expected earlier in what is played. If block 0 is
    // being read, the next is 1 and two further is 3, leaving block 2 silent. If nothing has been
    // read, blocks 0 and 1 keep their slots and the new sound takes slot 2.
    struct Case {
        const char* when;
        bool transfersEndFirst;
        int blockOfNewSound;  // before it, the tone's first two blocks and then silence
    };
    const Case cases[] = {
        {"reading has begun: two blocks after the next block read", true, 3},
        {"blocks still on their way: they keep their own slots", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        TearDown();
        SetUp();
        startEngine();
        // Must come before the clips, since it decides whether the first two blocks finish, and
        // reading begins, before the discontinuity arrives.
        FakeAudioBoard::holdTransfers(!c.transfersEndFirst);
        clipBlocks(0, 2);
        // 1,024 frames after where the last clip ended.
        clip(4 * kBlockFrames, kBlockFrames, 100000);
        FakeAudioBoard::holdTransfers(false);
        FakeAudioBoard::advance(4 * kBlockNanoseconds);
        const std::vector<int32_t> played = FakeAudioBoard::played();
        EXPECT_TRUE(blockIs(played, 0, 0));
        EXPECT_TRUE(blockIs(played, 1, kBlockFrames));
        for (int b = 2; b < c.blockOfNewSound; ++b) {
            EXPECT_TRUE(blockIs(played, size_t(b), -1));
        }
        EXPECT_TRUE(blockIs(played, size_t(c.blockOfNewSound), 100000));
    }
}

TEST_F(OutputEngineTest, AClipPastTheRingsEndWrapsToItsStart)
{
    FakeAudioBoard::holdTransfers(true);
    startEngine();
    // The clips up to here are contiguous, in steps of 1000 frames with a shorter last one, so the
    // driver sees no discontinuity. The clip of 600 then puts 100 frames at the ring's end and 500
    // at its start.
    const UInt32 lead = kRingFrames - 100;
    for (UInt32 first = 0; first < lead; first += std::min<UInt32>(1000, lead - first)) {
        clip(first, std::min<UInt32>(1000, lead - first), first);
    }
    clip(lead, 600, 50000);
    // Compares the ring's memory directly, not the played sound, since transfers are held and
    // nothing needs to be read.
    const auto* ring = static_cast<const int32_t*>(m_stream->getSampleBuffer());
    for (UInt32 f = 0; f < 600; ++f) {
        const UInt32 frame = (lead + f) % kRingFrames;
        ASSERT_EQ(std::vector<int32_t>(ring + frame * kChannels, ring + (frame + 1) * kChannels), toneWords(50000 + f))
            << "frame " << f;
    }
    FakeAudioBoard::holdTransfers(false);
    FakeAudioBoard::advance(100000);
}

}  // namespace

namespace {

TEST_F(AudioDriverTest, CaptureStartsOneOrTwoTicksIntoTheSecondVsyncOfAPair)
{
    IOAudioEngine* input = engine(kIOAudioStreamDirectionInput);
    ASSERT_EQ(input->startAudioEngine(), kIOReturnSuccess);
    FakeAudioBoard::advance(kBlockNanoseconds * 3);
    // Without a capture command there would be no first tick to judge.
    ASSERT_GT(FakeAudioBoard::writeCommands(), 0);
    const uint32_t tick = FakeAudioBoard::firstCaptureTick();  // four ticks per vertical sync
    // A pair of vertical syncs spans eight ticks and its second sync begins at tick 4, so one or
    // two ticks into it is 5 or 6 modulo 8.
    EXPECT_TRUE(tick % 8 == 5 || tick % 8 == 6) << tick;
    EXPECT_EQ(input->stopAudioEngine(), kIOReturnSuccess);
}

TEST_F(AudioDriverTest, StoppingBeforeTheClockPhaseSendsNoCaptureBlock)
{
    IOAudioEngine* input = engine(kIOAudioStreamDirectionInput);
    ASSERT_EQ(input->startAudioEngine(), kIOReturnSuccess);
    EXPECT_TRUE(FakeAudioBoard::captureRunning());
    // No board time passes between start and stop, so capture is running but no block has been
    // sent. The three block periods afterwards show that none is sent late.
    EXPECT_EQ(input->stopAudioEngine(), kIOReturnSuccess);
    FakeAudioBoard::advance(kBlockNanoseconds * 3);
    EXPECT_EQ(FakeAudioBoard::writeCommands(), 0);
    EXPECT_FALSE(FakeAudioBoard::captureRunning());
    EXPECT_EQ(FakeAudioBoard::firstAudioTimeStamp(), 0xFFFFFFFFu);
}

TEST_F(AudioDriverTest, ACaptureThatLosesTheLockItStartedWithRecordsSilence)
{
    // Both rows end unlocked; what differs is the state at the start. Only a capture that began
    // locked is silenced, while one that began without lock keeps recording.
    struct Case {
        const char* start;
        bool lockedAtStart;
        bool silenced;
    };
    const Case cases[] = {
        {"started locked, then unlocked", true, true},
        {"started without lock", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        TearDown();
        SetUp();
        std::mutex lock;
        std::vector<float> received;
        FakeAudioBoard::setGenlocked(c.lockedAtStart);
        ASSERT_NE(client(kIOAudioStreamDirectionInput), nullptr);
        ASSERT_EQ(m_client->startInput([&](const float* samples, UInt32 frames, UInt64) {
            std::lock_guard<std::mutex> guard(lock);
            received.insert(received.end(), samples, samples + frames * kChannels);
        }), kIOReturnSuccess);
        FakeAudioBoard::advance(kSecond / 4);
        FakeAudioBoard::setGenlocked(false);
        {
            // Drops the sound received before the loss of lock. The inner scope frees the mutex
            // before time advances, because the callback needs it.
            std::lock_guard<std::mutex> guard(lock);
            received.clear();
        }
        FakeAudioBoard::advance(kSecond / 4);
        std::lock_guard<std::mutex> guard(lock);
        // Needed because all_of is true for an empty range, which would pass for silence in the
        // first case.
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(std::all_of(received.begin(), received.end(), [](float v) { return v == 0.0f; }), c.silenced);
        EXPECT_EQ(FakeAudioBoard::inputsMuted(), c.silenced);
    }
}

}  // namespace
