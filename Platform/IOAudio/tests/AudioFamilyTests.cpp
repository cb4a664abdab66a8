// The audio family: a small engine on a nub, played and recorded through the client side on the virtual clock.
#include "KernelFixture.h"

#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioControl.h>
#include <IOKit/audio/IOAudioDevice.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineClient.h>
#include <IOKit/audio/IOAudioStream.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Drives an audio engine whose hardware is a work-loop timer and checks what the client side
// hears, writes and counts. A client's callback fills or receives interleaved floats, the engine
// copies them to or from its ring, and moveBlock plays or records that ring one block at a time.
// The signal encodes its own frame number, so a late, repeated or lost frame shows up as a wrong
// value. Time moves when a test advances the clock, and what the engine records is read under its
// lock.
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBlockFrames = 64;
constexpr UInt32 kBlocks = 4;
constexpr UInt32 kRingFrames = kBlockFrames * kBlocks;
constexpr UInt32 kRate = 48000;
constexpr const char* kDeviceName = "Test Box Audio";

// The list order is channels, sample format, numeric representation, bit depth 24, bit width 32,
// alignment, byte order, mixable flag and driver tag. The fake ring holds floats all the same,
// since the clip and convert methods copy without converting.
const IOAudioStreamFormat kFormat = {kChannels, kIOAudioStreamSampleFormatLinearPCM,
                                     kIOAudioStreamNumericRepresentationSignedInt, 24, 32,
                                     kIOAudioStreamAlignmentHighByte, kIOAudioStreamByteOrderLittleEndian,
                                     kIOAudioStreamMixable, 0};

AbsoluteTime blockTime(UInt64 blocks)
{
    // Multiplying before dividing keeps the rounding error under one nanosecond however long the
    // run is. blockTime(1) is 1333333 and blockTime(3) is exactly 4000000, while adding the first
    // up three times would give 3999999.
    return blocks * kBlockFrames * 1000000000ull / kRate;
}

// Frame f, channel c of the test signal: exact in a float.
float sample(UInt64 frame, UInt32 channel)
{
    // Frame 65 gives 65.0 on channel 0 and 65.25 on channel 1, so swapped channels are caught as
    // well as shifted frames. Exact comparison holds while the frame number stays below about four
    // million; the runs here take some thousands.
    return float(frame) + 0.25f * float(channel);
}

}  // namespace

// An engine whose "hardware" is a timer on the work loop: each block period it plays (output) or records
// (input) one block of its float ring, and at each pass of the ring it stamps the loop as from an interrupt.
class FakeEngine : public IOAudioEngine {
    OSDeclareDefaultStructors(FakeEngine);

public:
    // Must be set before the device activates the engine, because initHardware builds the stream
    // from it.
    IOAudioStreamDirection direction = kIOAudioStreamDirectionOutput;
    IOReturn startResult = kIOReturnSuccess;
    std::vector<float> ring;
    std::mutex lock;  // guards what the client thread records
    // First ring frame and frame count of each clip or convert call, in the order they arrived.
    std::vector<std::pair<UInt32, UInt32>> calls;
    std::vector<float> played;
    int starts = 0, stops = 0, formatChanges = 0;
    UInt32 lastRate = 0;

    bool initHardware(IOService* provider) override
    {
        if (!IOAudioEngine::initHardware(provider))
            return false;
        const IOAudioSampleRate rate = {kRate, 0};
        setSampleRate(&rate);
        setNumSampleFramesPerBuffer(kRingFrames);
        // 256 frames of 2 channels make 512 floats. The copying methods and moveBlock index this
        // storage without bounds checks, so its size has to match the frame count given to the
        // engine above.
        ring.assign(kRingFrames * kChannels, 0.0f);
        auto* stream = new IOAudioStream;
        if (!stream->initWithAudioEngine(this, direction, 1)) {
            stream->release();
            return false;
        }
        stream->setSampleBuffer(ring.data(), UInt32(ring.size() * sizeof(float)));
        stream->addAvailableFormat(&kFormat, &rate, &rate);
        IOAudioStreamFormat eight = kFormat;
        // A second offered format gives the format test one channel count that can be accepted,
        // next to others that are refused.
        eight.fNumChannels = 8;
        stream->addAvailableFormat(&eight, &rate, &rate);
        stream->setFormat(&kFormat, false);
        addAudioStream(stream);
        // Drops the creating reference; the engine holds the stream from addAudioStream on.
        stream->release();
        m_hardware = IOTimerEventSource::timerEventSource(this, blockDone);
        return m_hardware && getWorkLoop()->addEventSource(m_hardware) == kIOReturnSuccess;
    }

    void stop(IOService* provider) override
    {
        // The base class stops first because performAudioEngineStop still uses m_hardware, so the
        // timer has to outlive any stop triggered here.
        IOAudioEngine::stop(provider);
        if (m_hardware) {
            getWorkLoop()->removeEventSource(m_hardware);
            OSSafeReleaseNULL(m_hardware);
        }
    }

    IOReturn performAudioEngineStart() override
    {
        // Counted before the refusal check, so a refused start counts as an attempt too.
        ++starts;
        if (startResult != kIOReturnSuccess)
            return startResult;
        // This is the origin of the whole run: block deadlines and loop stamps are computed from
        // it, and m_blocks restarts at 0 with it, so sample times and recorded values begin again
        // at frame 0.
        clock_get_uptime(&m_start);
        m_blocks = 0;
        // Output starts at ring position 0 now; input stamps its first loop as it begins recording.
        takeTimeStamp(direction == kIOAudioStreamDirectionInput, &m_start);
        m_hardware->wakeAtTime(m_start + blockTime(1));
        return kIOReturnSuccess;
    }

    // The frame of the ring the hardware moves next.
    UInt32 getCurrentSampleFrame() override { return UInt32(m_blocks % kBlocks) * kBlockFrames; }

    IOReturn performAudioEngineStop() override
    {
        // Cancelling the timeout ends the chain of blocks, since moveBlock is what arms the next
        // one. The ring keeps its contents and the next start resets the block count.
        ++stops;
        m_hardware->cancelTimeout();
        return kIOReturnSuccess;
    }

    IOReturn clipOutputSamples(const void* mixBuf, void*, UInt32 first, UInt32 frames, const IOAudioStreamFormat* f,
                               IOAudioStream*) override
    {
        const auto* mix = static_cast<const float*>(mixBuf);
        std::lock_guard<std::mutex> guard(lock);
        // The mix buffer is laid out like the ring, so both sides are offset by the first frame. A
        // call with first 192 and 64 frames copies floats 384 to 511. The range must not wrap past
        // frame 256.
        std::copy(mix + first * f->fNumChannels, mix + (first + frames) * f->fNumChannels,
                  ring.begin() + first * kChannels);
        calls.emplace_back(first, frames);
        return kIOReturnSuccess;
    }

    IOReturn convertInputSamples(const void*, void* destBuf, UInt32 first, UInt32 frames,
                                 const IOAudioStreamFormat*, IOAudioStream*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Unlike the mix buffer in clipOutputSamples, the destination is filled from its
        // beginning; the ring side alone is offset by the first frame.
        std::copy(ring.begin() + first * kChannels, ring.begin() + (first + frames) * kChannels,
                  static_cast<float*>(destBuf));
        calls.emplace_back(first, frames);
        return kIOReturnSuccess;
    }

    IOReturn performFormatChange(IOAudioStream*, const IOAudioStreamFormat*, const IOAudioSampleRate* rate) override
    {
        ++formatChanges;
        // A change that comes without a rate is recorded as 0, which tells it apart from one that
        // names a rate.
        lastRate = rate ? rate->whole : 0;
        return kIOReturnSuccess;
    }

private:
    static void blockDone(OSObject* owner, IOTimerEventSource*)
    {
        static_cast<FakeEngine*>(owner)->moveBlock();
    }

    void moveBlock()
    {
        // The sixth block has m_blocks equal to 5, so it lies at ring block 1 and the offset is 1
        // * 64 * 2 = 128 floats.
        const size_t offset = (m_blocks % kBlocks) * kBlockFrames * kChannels;
        {
            // Held while the block is copied so that a clip or convert on the client's thread sees
            // it whole, and let go before the time stamp, which must not wait.
            std::lock_guard<std::mutex> guard(lock);
            if (direction == kIOAudioStreamDirectionOutput) {
                played.insert(played.end(), ring.begin() + offset, ring.begin() + offset + kBlockFrames * kChannels);
            } else {
                // Values carry the running frame number, not the ring position. Block 4 overwrites
                // ring frame 0 with 256, so a recorder that reads too late gets a value that
                // doesn't match its sample time.
                for (UInt32 i = 0; i < kBlockFrames; ++i)
                    for (UInt32 c = 0; c < kChannels; ++c)
                        ring[offset + i * kChannels + c] = sample(m_blocks * kBlockFrames + i, c);
            }
        }
        // Counted after the data has moved, so getCurrentSampleFrame doesn't pass a block that is
        // still being copied.
        ++m_blocks;
        if (m_blocks % kBlocks == 0) {
            // Marks the stamping as interrupt context, where a blocking wait is reported to the
            // log; the output test checks that no such report was made.
            Machine::NonBlockingScope interrupt("test engine interrupt");
            // The stamp is the ideal time of the loop, not the moment the timer ran. After 4
            // blocks it is m_start plus 5333333 ns, so lateness of the work loop puts no jitter
            // into the engine's timing.
            AbsoluteTime now = m_start + blockTime(m_blocks);
            takeTimeStamp(true, &now);
        }
        // The deadline is absolute, counted from the start of the run, so a late block doesn't
        // delay those after it.
        m_hardware->wakeAtTime(m_start + blockTime(m_blocks + 1));
    }

    IOTimerEventSource* m_hardware = nullptr;
    AbsoluteTime m_start = 0;
    // Atomic because getCurrentSampleFrame reads it without the lock while the work loop counts it
    // up. With 6 blocks done the position is (6 % 4) * 64 = 128.
    std::atomic<UInt64> m_blocks{0};
};
OSDefineMetaClassAndStructors(FakeEngine, IOAudioEngine)

class FakeDevice : public IOAudioDevice {
    OSDeclareDefaultStructors(FakeDevice);

public:
    // Borrowed pointers: activate gives up its own reference, so these are good for as long as the
    // device holds its engines.
    FakeEngine* output = nullptr;
    FakeEngine* input = nullptr;

    bool initHardware(IOService* provider) override
    {
        if (!IOAudioDevice::initHardware(provider))
            return false;
        setDeviceName(kDeviceName);
        output = activate(kIOAudioStreamDirectionOutput);
        input = activate(kIOAudioStreamDirectionInput);
        return output && input;
    }

private:
    FakeEngine* activate(IOAudioStreamDirection direction)
    {
        auto* engine = new FakeEngine;
        // Set before activation, which leads to the engine's initHardware reading it.
        engine->direction = direction;
        const bool ok = engine->init() && activateAudioEngine(engine) == kIOReturnSuccess;
        engine->release();  // the device keeps it
        return ok ? engine : nullptr;
    }
};
OSDefineMetaClassAndStructors(FakeDevice, IOAudioDevice)

namespace {

class AudioFamily : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // From here time passes when a test calls clock.advance, which makes the number of blocks
        // moved predictable.
        clock.setAutoAdvance(false);
        nub = new IOService;
        ASSERT_TRUE(nub->init());
        ASSERT_TRUE(nub->attach(IOKernel::resources()));
        ASSERT_TRUE(nub->start(IOKernel::resources()));
        device = new FakeDevice;
        ASSERT_TRUE(device->init());
        ASSERT_TRUE(device->attach(nub));
        ASSERT_TRUE(device->start(nub));
        // Synchronous registration finishes matching before the test body runs, so
        // DeviceIsFoundByItsName needs no wait.
        device->registerService(kIOServiceSynchronous);
    }

    void TearDown() override
    {
        // Clients go first, while the engines they were made on are still in place.
        for (IOAudioEngineClient* client : clients)
            client->release();
        // The removal test has already terminated the nub, so a second termination is skipped.
        if (!nub->isInactive())
            nub->terminate(kIOServiceSynchronous);
        device->release();
        nub->release();
        KernelTest::TearDown();
    }

    IOAudioEngineClient* client(IOAudioEngine* engine, IOAudioStreamDirection direction)
    {
        // Passes 32 and 128 frames, half a block and two blocks, so the client's sizes never equal
        // the hardware's block. The pointer returned is borrowed, since TearDown releases it; it
        // is null when the client could not be made, and then nothing is kept.
        IOAudioEngineClient* made = IOAudioEngineClient::withEngine(engine, direction, kBlockFrames / 2,
                                                                    kBlockFrames * 2);
        if (made)
            clients.push_back(made);
        return made;
    }

    // Has the shape of an output callback: sampleTime is the run's frame number of the first frame
    // to fill. At sampleTime 64 the first two floats become 64.0 and 64.25.
    static void tone(float* samples, UInt32 frames, UInt64 sampleTime)
    {
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < kChannels; ++c)
                samples[i * kChannels + c] = sample(sampleTime + i, c);
    }

    IOService* nub = nullptr;
    FakeDevice* device = nullptr;
    std::vector<IOAudioEngineClient*> clients;
};

TEST_F(AudioFamily, OutputIsMixedAheadOfTheEngineAndPlaysSampleExact)
{
    IOAudioEngineClient* player = client(device->output, kIOAudioStreamDirectionOutput);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->startOutput(tone), kIOReturnSuccess);
    clock.advance(blockTime(100));

    // The client's thread appends to calls and the work loop to played, so both are read under the
    // engine's lock.
    std::lock_guard<std::mutex> guard(device->output->lock);
    // One block short of the 100 advanced, because the last block falls due right at the end of
    // the time given.
    ASSERT_GE(device->output->played.size(), 99u * kBlockFrames * kChannels);
    // Float 129 is frame 64, channel 1, so 64.25 is expected. A block played before it was clipped
    // would still hold zeros or the signal from 256 frames earlier.
    for (size_t i = 0; i < device->output->played.size(); ++i)
        ASSERT_EQ(device->output->played[i], sample(i / kChannels, UInt32(i % kChannels))) << "sample " << i;
    // Contiguous clips, never crossing the end of the ring.
    UInt64 next = 0;
    for (auto [first, frames] : device->output->calls) {
        ASSERT_EQ(first, next % kRingFrames);
        ASSERT_LE(first + frames, kRingFrames);
        next += frames;
    }
    EXPECT_EQ(player->framesSkipped(), 0u);
    EXPECT_EQ(log.count(Machine::kBlockingWaitReport), 0u) << "time stamps must not block";
}

TEST_F(AudioFamily, InputIsReadBehindTheEngineFromItsFirstFrame)
{
    IOAudioEngineClient* recorder = client(device->input, kIOAudioStreamDirectionInput);
    ASSERT_NE(recorder, nullptr);
    std::vector<float> received;
    ASSERT_EQ(recorder->startInput([&](const float* samples, UInt32 frames, UInt64 sampleTime) {
        // Checked before appending, so it proves that the first call is at frame 0 and that no
        // later call leaves a gap or repeats frames.
        EXPECT_EQ(sampleTime * kChannels, received.size());
        received.insert(received.end(), samples, samples + frames * kChannels);
    }), kIOReturnSuccess);
    clock.advance(blockTime(100));

    // The recorder reads behind the engine, so the newest blocks may not have been handed out when
    // the clock stops.
    ASSERT_GE(received.size(), 95u * kBlockFrames * kChannels);
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i], sample(i / kChannels, UInt32(i % kChannels))) << "sample " << i;
}

// Every frame of a run is converted once, in order, however many recorders read it: one that joins the run later
// goes on from the run's newest frames and reads what the first one reads.
TEST_F(AudioFamily, RecordersOfOneRunShareEachConvertedFrame)
{
    IOAudioEngineClient* recorders[] = {client(device->input, kIOAudioStreamDirectionInput),
                                        client(device->input, kIOAudioStreamDirectionInput)};
    // Starts at the largest value so that the minimum taken in the callback becomes the earliest
    // sample time seen.
    std::vector<UInt64> firstTimes(2, ~0ull);
    for (int r = 0; r < 2; ++r) {
        // The index is captured by value because the callback goes on running after the loop has
        // moved to the next recorder.
        ASSERT_EQ(recorders[r]->startInput([&, r](const float* samples, UInt32 frames, UInt64 sampleTime) {
            firstTimes[r] = std::min(firstTimes[r], sampleTime);
            for (UInt32 i = 0; i < frames * kChannels; ++i)
                ASSERT_EQ(samples[i], sample(sampleTime + i / kChannels, i % kChannels)) << "recorder " << r;
        }), kIOReturnSuccess);
        // Twelve blocks, or 768 frames, pass after each start, so the second recorder joins a run
        // already three rings old.
        clock.advance(blockTime(3 * kBlocks));
    }
    EXPECT_EQ(firstTimes[0], 0u);
    // 512 frames is a loose lower bound for a join near frame 768. A recorder that started its own
    // count at 0 would fail here.
    EXPECT_GT(firstTimes[1], UInt64(2 * kBlocks * kBlockFrames));
    // What passed before it joined counts as skipped for the second recorder.
    EXPECT_GT(recorders[1]->framesSkipped(), 0u);
    std::lock_guard<std::mutex> guard(device->input->lock);
    UInt64 next = 0;
    for (auto [first, frames] : device->input->calls) {
        // If the recorders converted separately, the same ring ranges would show up twice and
        // break this sequence.
        ASSERT_EQ(first, next % kRingFrames);
        next += frames;
    }
    // 1280 of the 1536 frames advanced; the rest leaves room for reading behind the engine.
    EXPECT_GE(next, UInt64(5 * kBlocks * kBlockFrames));
}

TEST_F(AudioFamily, AClientThatFallsBehindJumpsToTheEngine)
{
    IOAudioEngineClient* player = client(device->output, kIOAudioStreamDirectionOutput);
    bool stalled = false;
    ASSERT_EQ(player->startOutput([&](float* samples, UInt32 frames, UInt64 sampleTime) {
        // Stalls once, from frame 640 on, when the run is well under way. The flag is what makes
        // exactly one jump the right answer below.
        if (sampleTime >= 10 * kBlockFrames && !stalled) {
            stalled = true;
            IOSleep(20);  // several rings' worth
        }
        tone(samples, frames, sampleTime);
    }), kIOReturnSuccess);
    clock.advance(blockTime(100));

    EXPECT_GT(player->framesSkipped(), 0u);
    std::lock_guard<std::mutex> guard(device->output->lock);
    UInt64 next = 0;
    int jumps = 0;
    for (auto [first, frames] : device->output->calls) {
        // Adds 1 when a call doesn't continue where the last one ended. Taking next from the
        // actual call afterwards keeps one gap from being counted again.
        jumps += first != next % kRingFrames;
        next = first + frames;
    }
    EXPECT_EQ(jumps, 1);
}

// A recorder whose periods are held up (a busy computer): what the engine wrote over before it could be converted
// is skipped and counted, never handed out under the time of the frames it replaced; a short hold loses nothing.
TEST_F(AudioFamily, ARecorderHeldLateSkipsWhatTheEngineWroteOver)
{
    // At 48 frames a millisecond the holds are 48, 192 and 2400 frames. The middle one is shorter
    // than the 256-frame ring but still loses, because the recorder already reads some way behind
    // the engine.
    const struct {
        unsigned holdMilliseconds;  // a block is 1.3 ms, the ring 5.3 ms
        bool loses;
    } cases[] = {{1, false}, {4, true}, {50, true}};
    for (const auto& c : cases) {
        IOAudioEngineClient* recorder = client(device->input, kIOAudioStreamDirectionInput);
        ASSERT_NE(recorder, nullptr);
        bool held = false;
        UInt64 wrong = 0, received = 0;
        ASSERT_EQ(recorder->startInput([&](const float* samples, UInt32 frames, UInt64 sampleTime) {
            // Mismatches are counted and checked once after the run, so a bad stretch gives one
            // failure naming the hold time.
            for (UInt32 i = 0; i < frames * kChannels; ++i)
                wrong += samples[i] != sample(sampleTime + i / kChannels, i % kChannels);
            received += frames;
            if (sampleTime >= 10 * kBlockFrames && !held) {
                held = true;
                IOSleep(c.holdMilliseconds);
            }
        }), kIOReturnSuccess);
        clock.advance(blockTime(100));
        // The callback refers to this iteration's locals, so the recorder must stop before they go
        // away. As the sole client it also ends the run, and the next case starts again at frame
        // 0.
        recorder->stop();
        EXPECT_EQ(wrong, 0u) << c.holdMilliseconds << " ms";
        EXPECT_EQ(c.loses, recorder->framesSkipped() > 0) << c.holdMilliseconds << " ms";
        // framesDone covers both delivered and skipped frames, so a frame lost without being
        // counted would upset this sum.
        EXPECT_EQ(received + recorder->framesSkipped(), recorder->framesDone()) << c.holdMilliseconds << " ms";
    }
}

TEST_F(AudioFamily, ClientsShareOneRunOfTheEngine)
{
    IOAudioEngineClient* first = client(device->output, kIOAudioStreamDirectionOutput);
    IOAudioEngineClient* second = client(device->output, kIOAudioStreamDirectionOutput);
    ASSERT_EQ(first->startOutput(tone), kIOReturnSuccess);
    ASSERT_EQ(second->startOutput(tone), kIOReturnSuccess);
    clock.advance(blockTime(4));
    // The engine must keep going for the client that is left; it stops with the last one.
    first->stop();
    EXPECT_TRUE(device->output->isRunning());
    second->stop();
    EXPECT_FALSE(device->output->isRunning());
    EXPECT_EQ(device->output->starts, 1);
    EXPECT_EQ(device->output->stops, 1);
}

// Two players of one run: each frame is clipped once, in order, so the engine's writing never runs ahead of its
// position and what it plays is one player's tone, sample-exact.
TEST_F(AudioFamily, PlayersOfOneRunClipEachFrameOnce)
{
    IOAudioEngineClient* first = client(device->output, kIOAudioStreamDirectionOutput);
    IOAudioEngineClient* second = client(device->output, kIOAudioStreamDirectionOutput);
    ASSERT_EQ(first->startOutput(tone), kIOReturnSuccess);
    // The second player joins mid-run, when the first has already clipped some frames.
    clock.advance(blockTime(3));
    ASSERT_EQ(second->startOutput(tone), kIOReturnSuccess);
    clock.advance(blockTime(40));

    std::lock_guard<std::mutex> guard(device->output->lock);
    UInt64 next = 0;
    // Had the two players clipped separately, a range would repeat and the expected position would
    // no longer match.
    for (auto [start, frames] : device->output->calls) {
        ASSERT_EQ(start, next % kRingFrames);
        next += frames;
    }
    ASSERT_GE(device->output->played.size(), 39u * kBlockFrames * kChannels);
    // Both players produce the same tone, so it doesn't matter whose samples are used, but adding
    // them up would show: frame 64 would play as 128.
    for (size_t i = 0; i < device->output->played.size(); ++i)
        ASSERT_EQ(device->output->played[i], sample(i / kChannels, UInt32(i % kChannels))) << "sample " << i;
}

TEST_F(AudioFamily, AStartTheEngineRefusesReachesTheClient)
{
    device->output->startResult = kIOReturnExclusiveAccess;
    IOAudioEngineClient* player = client(device->output, kIOAudioStreamDirectionOutput);
    EXPECT_EQ(player->startOutput(tone), kIOReturnExclusiveAccess);
    EXPECT_FALSE(device->output->isRunning());
    player->stop();
    // An engine that never started is not stopped either, even though the client calls stop.
    EXPECT_EQ(device->output->stops, 0);
}

TEST_F(AudioFamily, RemovedDeviceStopsTheEngineUnderItsClients)
{
    IOAudioEngineClient* player = client(device->output, kIOAudioStreamDirectionOutput);
    IOAudioEngineClient* recorder = client(device->input, kIOAudioStreamDirectionInput);
    ASSERT_EQ(player->startOutput(tone), kIOReturnSuccess);
    ASSERT_EQ(recorder->startInput([](const float*, UInt32, UInt64) {}), kIOReturnSuccess);
    clock.advance(blockTime(10));

    nub->terminate(kIOServiceSynchronous);
    // Taken after the synchronous termination, so any frame done later shows as a difference once
    // the clock has moved on.
    const UInt64 clipped = player->framesDone();
    clock.advance(blockTime(10));
    EXPECT_TRUE(player->engineStopped());
    EXPECT_TRUE(recorder->engineStopped());
    EXPECT_EQ(player->framesDone(), clipped);
    EXPECT_EQ(device->output->stops, 1);
    EXPECT_EQ(device->input->stops, 1);
    player->stop();
    // The client's late stop must not reach the engine a second time.
    EXPECT_EQ(device->output->stops, 1);
}

TEST_F(AudioFamily, FormatChangesGoThroughTheEngineWhileStopped)
{
    IOAudioStream* stream = device->output->getAudioStream(kIOAudioStreamDirectionOutput);
    IOAudioStreamFormat format = kFormat;
    format.fNumChannels = 6;
    // The stream offers 2 and 8 channels, so 6 matches no available format.
    EXPECT_EQ(stream->setFormat(&format), kIOReturnUnsupported);
    format.fNumChannels = 8;
    const IOAudioSampleRate rate = {kRate, 0}, other = {44100, 0};
    // Here the format is offered but the rate is not: both formats were added with 48000 as lowest
    // and highest rate.
    EXPECT_EQ(device->output->changeFormat(stream, &format, &other), kIOReturnUnsupported);
    // Both refusals come before the engine is asked.
    EXPECT_EQ(device->output->formatChanges, 0);

    IOAudioEngineClient* player = client(device->output, kIOAudioStreamDirectionOutput);
    ASSERT_EQ(player->startOutput(tone), kIOReturnSuccess);
    // The same format succeeds below once the player has stopped, so it is the running engine that
    // refuses it here.
    EXPECT_EQ(stream->setFormat(&format), kIOReturnBusy);
    player->stop();

    EXPECT_EQ(device->output->changeFormat(stream, &format, &rate), kIOReturnSuccess);
    EXPECT_EQ(device->output->lastRate, kRate);
    EXPECT_EQ(stream->getFormat()->fNumChannels, 8u);
}

IOReturn refuseLoudest(OSObject* target, IOAudioControl*, SInt32 oldValue, SInt32 newValue)
{
    // Undoes the cast made where the handler is installed. The pointer is not a real OSObject, so
    // nothing may be called on it as one.
    auto* seen = static_cast<std::vector<std::pair<SInt32, SInt32>>*>(static_cast<void*>(target));
    // Recorded before deciding, so refused values are in the list too.
    seen->emplace_back(oldValue, newValue);
    return newValue == 100 ? kIOReturnError : kIOReturnSuccess;
}

TEST_F(AudioFamily, ControlsCheckTheirRangeAndKeepOnlyAcceptedValues)
{
    IOAudioLevelControl* volume = IOAudioLevelControl::createVolumeControl(
        10, 0, 100, SInt32(0xFFEA8000), 0, kIOAudioControlChannelIDDefaultLeft, kIOAudioControlChannelNameLeft, 0,
        kIOAudioControlUsageOutput);
    IOAudioToggleControl* mute = IOAudioToggleControl::createMuteControl(
        false, kIOAudioControlChannelIDAll, kIOAudioControlChannelNameAll, 0, kIOAudioControlUsageOutput);
    ASSERT_EQ(device->output->addDefaultAudioControl(volume), kIOReturnSuccess);
    ASSERT_EQ(device->output->addDefaultAudioControl(mute), kIOReturnSuccess);
    // The mute control already belongs to the output engine, so the input engine has to turn it
    // down.
    EXPECT_EQ(device->input->addDefaultAudioControl(mute), kIOReturnBadArgument) << "one engine per control";
    // The handler's target is an OSObject in the family; the test hands it a plain record instead.
    std::vector<std::pair<SInt32, SInt32>> seen;
    volume->setValueChangeHandler(refuseLoudest, reinterpret_cast<OSObject*>(&seen));

    const struct {
        SInt32 value;
        IOReturn result;
        SInt32 kept;
    } cases[] = {{50, kIOReturnSuccess, 50}, {101, kIOReturnBadArgument, 50}, {-1, kIOReturnBadArgument, 50},
                 {100, kIOReturnError, 50}, {0, kIOReturnSuccess, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(volume->setValue(c.value), c.result) << c.value;
        EXPECT_EQ(volume->getIntValue(), c.kept) << c.value;
    }
    // Out-of-range values never reach the handler. The last entry starts from 50, not 100, because
    // the refused value was not kept.
    EXPECT_EQ(seen, (std::vector<std::pair<SInt32, SInt32>>{{10, 50}, {50, 100}, {50, 0}}));
    EXPECT_EQ(mute->setValue(2), kIOReturnBadArgument);
    EXPECT_EQ(mute->setValue(1), kIOReturnSuccess);
    EXPECT_EQ(device->output->getControlCount(), 2u);
    volume->release();
    mute->release();
}

TEST_F(AudioFamily, DeviceIsFoundByItsName)
{
    IOAudioDevice* found = IOAudioDevice::copyDeviceWithName(kDeviceName);
    EXPECT_EQ(found, device);
    // The lookup returns a reference of its own, which the caller must release.
    OSSafeReleaseNULL(found);
    EXPECT_EQ(IOAudioDevice::copyDeviceWithName("Another Box"), nullptr);
    EXPECT_EQ(device->getAudioEngineCount(), 2u);
}

}  // namespace
