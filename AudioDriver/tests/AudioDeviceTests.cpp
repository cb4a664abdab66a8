// The box's audio as a program reaches it: its two engines opened by name through the audio-device interface on
// the emulated machine with the board's own controllers; a tone played comes out of the box sample-exact, a
// tone fed into the box's inputs reaches the program, the positions and loop stamps keep to the box's clock over
// long runs, the audio token held for the video output's SDK keeps the output engine off, and a box removed ends
// playing.
#include <AudioDevice/AudioDevice.h>

#include <Hl40Testing/MachineTest.h>
#include <IOAudioEngineMethods.h>
#include <IOKit/IOWorkLoop.h>
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioEngineClient.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kChannels = 16;
constexpr char kOutputName[] = "Velnor HL40 Audio Output";
constexpr char kInputName[] = "Velnor HL40 Audio Input";
// How far a loop stamp may sit from its place on the ring's period: the stamps are taken at the blocks' interrupts,
// on exact times of the virtual clock, so even a rounding that adds up over the loops of an hour shows.
constexpr Machine::Time kStampSlack = 1000;
// The box keeps the last 64 blocks it played or captured: the soaks look often enough to see every one.
constexpr uint64_t kStepsPerSecond = 4;

// A 24-bit sample of frame t, channel c, different for each: t counts up in the low bits, c sits above it. As a
// float it is that value / 2^23, which converts to and from the box's 32-bit words without rounding.
int32_t toneValue(uint64_t t, uint32_t c)
{
    return int32_t(((c << 19) | ((t + 1) & 0x7FFFF)) - (1 << 22));
}

// The tone's sample as a program plays or gets it.
float toneSample(uint64_t t, uint32_t c)
{
    return float(toneValue(t, c)) / float(1 << 23);
}

// The box's 32-bit input words of the tone's frames [first, first + frames).
std::vector<int32_t> toneWords(uint64_t first, uint64_t frames)
{
    std::vector<int32_t> words;
    words.reserve(frames * kChannels);
    for (uint64_t t = first; t < first + frames; ++t)
        for (uint32_t c = 0; c < kChannels; ++c)
            words.push_back(toneValue(t, c) * 256);
    return words;
}

// The frame t of the tone whose channel 0 sample the program got as `channel0`.
int64_t toneFrameOf(float channel0)
{
    return ((int64_t(channel0 * float(1 << 23)) + (1 << 22)) & 0x7FFFF) - 1;
}

// A stop that the test decides: a machine thread that comes to it waits there (a platform wait, so the clock moves
// on without it) until the test lets it go.
class Hold {
public:
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_reachedAt = Machine::Clock::get().now();
        while (!m_released)
            m_queue.wait(guard);
    }
    std::optional<Machine::Time> reachedAt()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reachedAt;
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_released = true;
        m_queue.wakeAll();
    }

private:
    std::mutex m_lock;
    Machine::WaitQueue m_queue;
    std::optional<Machine::Time> m_reachedAt;
    bool m_released = false;
};

// Where frame `frame` of a run of blocks without a gap begins on the machine clock, as the box times its blocks,
// and the frame under way at a time: integer arithmetic from the run's start, so hours do not drift.
Machine::Time frameTime(Machine::Time start, uint64_t frame)
{
    return start + Machine::Time((unsigned __int128)frame * Machine::kNanosPerSecond / 48000 +
                                 ((unsigned __int128)frame * Machine::kNanosPerSecond % 48000 != 0));
}

uint64_t frameAt(Machine::Time start, Machine::Time at)
{
    return uint64_t((unsigned __int128)(at - start) * 48000 / Machine::kNanosPerSecond);
}

// The machine seconds of the soaks: HL40_AUDIO_SOAK_SECONDS, two minutes by default (an hour is 3600). The checks
// leave the engines four seconds to start: a shorter soak runs five.
uint64_t soakSeconds()
{
    const char* setting = std::getenv("HL40_AUDIO_SOAK_SECONDS");
    return std::max<uint64_t>(setting ? std::strtoull(setting, nullptr, 10) : 120, 5);
}

// An engine's loop stamps, read now and then: each must fall on the ring's exact period from the first one read.
class StampCheck {
public:
    explicit StampCheck(IOService* engine) : m_engine(OSDynamicCast(IOAudioEngine, engine)) {}
    bool valid() const { return m_engine; }
    void sample()
    {
        const IOAudioEngine::LoopTimeStamp stamp = m_engine->getLoopTimeStamp();
        if (stamp.generation == 0) {
            return;
        }
        if (m_first.generation == 0) {
            m_first = stamp;
            return;
        }
        const uint64_t frames = uint64_t(stamp.loopCount - m_first.loopCount) * ringFrames();
        const Machine::Time expected = frameTime(m_first.time, frames);
        m_worst = std::max(m_worst, stamp.time > expected ? stamp.time - expected : expected - stamp.time);
        m_loops = stamp.loopCount - m_first.loopCount;
    }
    // The largest distance of a stamp from its place, and the loops between the first stamp and the last.
    Machine::Time worst() const { return m_worst; }
    uint32_t loops() const { return m_loops; }
    uint64_t ringFrames() const { return m_engine->getNumSampleFramesPerBuffer(); }

private:
    IOAudioEngine* m_engine;
    IOAudioEngine::LoopTimeStamp m_first{};
    Machine::Time m_worst = 0;
    uint32_t m_loops = 0;
};

class AudioDeviceTest : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override
    {
        MachineTest::SetUp();
        clock.advance(2 * Machine::kNanosPerSecond);
        // From here the test moves time itself, so that it sees every block the box plays.
        clock.setAutoAdvance(false);
    }
    void TearDown() override
    {
        clock.setAutoAdvance(true);
        MachineTest::TearDown();
    }
    // Stopping waits for the transfers under way to end: time runs meanwhile.
    void stop(std::unique_ptr<AudioDevice::Device>& device)
    {
        clock.setAutoAdvance(true);
        device.reset();
    }
    // Lets `seconds` of machine time pass in steps, keeping every block the box played.
    void run(double seconds)
    {
        const auto steps = uint64_t(seconds * 20);
        for (uint64_t i = 0; i < steps; ++i) {
            clock.advance(Machine::kNanosPerSecond / 20);
            for (Emulator::AudioBlock& block : box().takeAudioPlayed())
                played.insert(played.end(), block.samples.begin(), block.samples.end());
        }
    }

    std::vector<int32_t> played;
};

TEST_F(AudioDeviceTest, ListsTheBoxEnginesAndOpensThemByName)
{
    const std::vector<std::string> names = AudioDevice::deviceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), kOutputName), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), kInputName), names.end());
    for (bool output : {true, false}) {
        IOReturn error = kIOReturnError;
        auto device = AudioDevice::Device::open(output ? kOutputName : kInputName, &error);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(error, kIOReturnSuccess);
        EXPECT_EQ(device->isOutput(), output);
        EXPECT_EQ(device->channels(), kChannels);
        EXPECT_EQ(device->sampleRate(), 48000u);
        // Each direction only.
        EXPECT_EQ(output ? device->startInput([](const float*, uint32_t, uint64_t, uint64_t) {})
                         : device->startOutput([](float*, uint32_t, uint64_t) {}),
                  kIOReturnBadArgument);
    }
    IOReturn error = kIOReturnSuccess;
    EXPECT_EQ(AudioDevice::Device::open("Velnor HL40", &error), nullptr);
    EXPECT_EQ(error, kIOReturnNotFound);
}

TEST_F(AudioDeviceTest, TheEngineConnectionChecksEveryCall)
{
    using namespace IOAudioEngineMethods;
    IOUserClient* output = open(findService("com_velnor_kdt_AudioOutputEngine"));
    IOUserClient* input = open(findService("com_velnor_kdt_AudioInputEngine"));
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    const std::vector<float> frame(kChannels, 0.5f);
    const std::vector<float> queue(size_t(kQueueFrames + 1) * kChannels, 0.5f);
    struct Case {
        const char* what;
        IOUserClient* connection;
        uint32_t selector;
        const void* samples;
        size_t inputBytes;
        size_t outputBytes;
        IOReturn result;
        uint64_t scalar;
    };
    const Case cases[] = {
        {"part of a frame", output, kWriteSamples, frame.data(), frame.size() * 4 - 4, 0, kIOReturnBadArgument, 0},
        {"no frame", output, kWriteSamples, frame.data(), 0, 0, kIOReturnBadArgument, 0},
        {"before the start: what fits", output, kWriteSamples, queue.data(), queue.size() * 4, 0, kIOReturnSuccess,
         kQueueFrames},
        {"a full queue does not wait before the start", output, kWriteSamples, frame.data(), frame.size() * 4, 0,
         kIOReturnSuccess, 0},
        {"reading output", output, kReadSamples, nullptr, 0, frame.size() * 4, kIOReturnUnsupported, 0},
        {"writing input", input, kWriteSamples, frame.data(), frame.size() * 4, 0, kIOReturnUnsupported, 0},
        {"room for less than a frame", input, kReadSamples, nullptr, 0, frame.size() * 4 - 4, kIOReturnBadArgument,
         0},
        {"reading before the start", input, kReadSamples, nullptr, 0, frame.size() * 4, kIOReturnNotReady, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t scalars = c.selector == kReadSamples ? 2 : 1;  // a read also gives the first frame's age
        const Hl40Testing::CallResult result = call(c.connection, c.selector, {}, c.samples, c.inputBytes, scalars,
                                                    c.outputBytes);
        EXPECT_EQ(result.result, c.result);
        if (c.result == kIOReturnSuccess) {
            EXPECT_EQ(result.scalars.at(0), c.scalar);
        }
    }
    EXPECT_EQ(call(input, kStart).result, kIOReturnSuccess);
    EXPECT_EQ(call(input, kStart).result, kIOReturnBusy);
    EXPECT_EQ(call(input, kStop).result, kIOReturnSuccess);
}

TEST_F(AudioDeviceTest, AToneThroughTheInterfaceLeavesTheBoxSampleExact)
{
    auto device = AudioDevice::Device::open(kOutputName);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->startOutput([](float* samples, uint32_t frames, uint64_t sampleTime) {
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < kChannels; ++c)
                samples[f * kChannels + c] = toneSample(sampleTime + f, c);
    }), kIOReturnSuccess);
    run(3);
    ASSERT_EQ(device->endResult(), kIOReturnSuccess);
    stop(device);
    // Silence until the first block of the tone, then the tone from its first frame, every frame in order.
    size_t first = 0;
    while (first < played.size() && played[first] == 0)
        ++first;
    ASSERT_EQ(first % kChannels, 0u);
    const size_t frames = (played.size() - first) / kChannels;
    ASSERT_GT(frames, 2u * 48000);
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < kChannels; ++c)
            ASSERT_EQ(played[first + f * kChannels + c], toneValue(f, c) * 256) << "frame " << f << " channel " << c;
}

TEST_F(AudioDeviceTest, AToneOnTheBoxInputsReachesTheProgram)
{
    box().feedAudioInput(toneWords(0, 4 * 48000));
    auto device = AudioDevice::Device::open(kInputName);
    ASSERT_NE(device, nullptr);
    std::mutex lock;
    std::vector<float> received;
    uint64_t expectedTime = 0;
    bool inOrder = true;
    // Each block's host time: heard after the start and before it reached the program, on the run's own clock.
    const uint64_t started = uint64_t(Machine::Clock::get().now());
    std::optional<uint64_t> firstHeard;
    size_t mistimed = 0;
    ASSERT_EQ(device->startInput([&](const float* samples, uint32_t frames, uint64_t sampleTime, uint64_t hostTime) {
        std::lock_guard<std::mutex> guard(lock);
        inOrder = inOrder && sampleTime == expectedTime;
        expectedTime = sampleTime + frames;
        received.insert(received.end(), samples, samples + size_t(frames) * kChannels);
        const uint64_t now = uint64_t(Machine::Clock::get().now());
        if (!firstHeard)
            firstHeard = hostTime - sampleTime * Machine::kNanosPerSecond / 48000;
        const uint64_t onTheRunsClock = *firstHeard + sampleTime * Machine::kNanosPerSecond / 48000;
        const uint64_t apart = hostTime > onTheRunsClock ? hostTime - onTheRunsClock : onTheRunsClock - hostTime;
        mistimed += hostTime < started || hostTime > now || apart > Machine::kNanosPerMilli;
    }), kIOReturnSuccess);
    run(3);
    stop(device);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(mistimed, 0u);
    const size_t frames = received.size() / kChannels;
    ASSERT_GT(frames, 2u * 48000);
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < kChannels; ++c)
            ASSERT_EQ(received[f * kChannels + c], toneSample(f, c))
                << "frame " << f << " channel " << c;
}

// A second program that starts recording while the first records joins the engine's run: each frame is read
// from the box once, and both programs get it at its own sample time.
TEST_F(AudioDeviceTest, TwoProgramsRecordingOneRunGetTheSameFrames)
{
    box().feedAudioInput(toneWords(0, 5 * 48000));
    struct Recorder {
        std::unique_ptr<AudioDevice::Device> device;
        std::mutex lock;
        uint64_t frames = 0;
        uint64_t wrong = 0;
    };
    Recorder recorders[2];
    for (Recorder& recorder : recorders) {
        recorder.device = AudioDevice::Device::open(kInputName);
        ASSERT_NE(recorder.device, nullptr);
        auto receive = [&recorder](const float* samples, uint32_t frames, uint64_t time, uint64_t) {
            std::lock_guard<std::mutex> guard(recorder.lock);
            for (uint32_t f = 0; f < frames; ++f)
                for (uint32_t c = 0; c < kChannels; ++c)
                    recorder.wrong += samples[f * kChannels + c] != toneSample(time + f, c);
            recorder.frames += frames;
        };
        ASSERT_EQ(recorder.device->startInput(receive), kIOReturnSuccess);
        run(1.5);
    }
    for (Recorder& recorder : recorders) {
        stop(recorder.device);
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_GT(recorder.frames, 48000u) << &recorder - recorders;
        EXPECT_EQ(recorder.wrong, 0u);
    }
}

// The audio server's client of the box's input engine, as it runs for a program, with every frame it hands out
// checked against the tone fed into the box (from the tone's frame at its first one: what earlier runs left of the
// tone comes first). `atFrame` runs on the client's period after each hand-out, outside the reader's lock.
class ToneReader {
public:
    explicit ToneReader(IOAudioEngine* engine)
        : m_client(IOAudioEngineClient::withEngine(engine, kIOAudioStreamDirectionInput))
    {
    }
    ~ToneReader()
    {
        if (m_client)
            m_client->release();
    }
    IOReturn start(std::function<void(UInt64 sampleTime)> atFrame = {})
    {
        if (!m_client)
            return kIOReturnNoMemory;
        return m_client->startInput([this, atFrame](const float* samples, UInt32 frames, UInt64 sampleTime) {
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_toneAhead)
                    m_toneAhead = toneFrameOf(samples[0]) - int64_t(sampleTime);
                for (UInt32 f = 0; f < frames; ++f) {
                    const auto t = uint64_t(*m_toneAhead + int64_t(sampleTime + f));
                    for (uint32_t c = 0; c < kChannels; ++c)
                        m_wrong += samples[f * kChannels + c] != toneSample(t, c);
                }
                m_received += frames;
            }
            if (atFrame)
                atFrame(sampleTime);
        });
    }
    IOAudioEngineClient* client() const { return m_client; }
    uint64_t wrong()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_wrong;
    }
    uint64_t received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

private:
    IOAudioEngineClient* m_client;
    std::mutex m_lock;
    std::optional<int64_t> m_toneAhead;
    uint64_t m_wrong = 0;
    uint64_t m_received = 0;
};

// Holds the gate of the board's work loop (its interrupts' secondary work, so the box's next capture commands) from
// a machine thread of its own until `hold` is released; returns once the thread holds it.
std::thread holdWorkLoop(IOWorkLoop* loop, Hold& hold)
{
    Machine::Clock::ThreadTicket ticket;
    std::thread holder([loop, &hold, ticket = std::move(ticket)]() mutable {
        Machine::Clock::ThreadScope machine(std::move(ticket));
        loop->runInGate([&] { hold.wait(); });
    });
    Machine::Clock::get().waitUntilIdle();
    return holder;
}

// The client's period held up once, for a time the test sets, as a busy computer holds the audio server: a hold
// that the ring leaves room for loses nothing, and beyond it, what the box wrote over before it was read is skipped
// and counted. Either way no frame is handed out under the sample time of another.
TEST_F(AudioDeviceTest, AnInputClientComingLateLosesOnlyWhatTheBoxWroteOver)
{
    box().feedAudioInput(toneWords(0, 12 * 48000));
    auto* engine = OSDynamicCast(IOAudioEngine, findService("com_velnor_kdt_AudioInputEngine"));
    ASSERT_NE(engine, nullptr);
    const struct {
        Machine::Time hold;  // a block is 10.7 ms, the ring 107 ms
        bool loses;
    } cases[] = {{30 * Machine::kNanosPerMilli, false}, {90 * Machine::kNanosPerMilli, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        ToneReader reader(engine);
        Hold hold;
        bool held = false;
        ASSERT_EQ(reader.start([&](UInt64 sampleTime) {
            if (sampleTime >= 48000 && !held) {
                held = true;
                hold.wait();
            }
        }), kIOReturnSuccess);
        for (int i = 0; i < 3000 && !hold.reachedAt(); ++i)
            clock.advance(Machine::kNanosPerMilli);
        ASSERT_TRUE(hold.reachedAt());
        clock.advanceTo(*hold.reachedAt() + c.hold);
        hold.release();
        run(1);
        clock.setAutoAdvance(true);
        reader.client()->stop();
        clock.setAutoAdvance(false);
        IOAudioEngineClient* client = reader.client();
        EXPECT_EQ(reader.wrong(), 0u);
        EXPECT_EQ(c.loses, client->framesSkipped() > 0) << client->framesSkipped();
        EXPECT_EQ(reader.received() + client->framesSkipped(), client->framesDone());
        EXPECT_GT(reader.received(), 48000u);
    }
}

// The board's work loop held up (a busy computer), for a time and at a place in the input engine's loop that the
// test sets: the box waits for its capture commands and catches up once they come, within the time it waits for
// them. Held across a loop's end, the loop is stamped late; held long, the box writes nothing meanwhile. Neither may
// have the client hand out a frame the box has not written yet, nor hold it back so far that the box, back on time,
// writes over what it had not read.
TEST_F(AudioDeviceTest, TheBoardsWorkLoopHeldUpLosesNoInput)
{
    box().feedAudioInput(toneWords(0, 12 * 48000));
    auto* engine = OSDynamicCast(IOAudioEngine, findService("com_velnor_kdt_AudioInputEngine"));
    ASSERT_NE(engine, nullptr);
    const Machine::Time loop =
        Machine::Time(engine->getNumSampleFramesPerBuffer()) * Machine::kNanosPerSecond / 48000;
    const struct {
        Machine::Time before;  // the hold begins this long before a loop ends
        Machine::Time hold;
    } cases[] = {{12 * Machine::kNanosPerMilli, 62 * Machine::kNanosPerMilli},
                 {loop - 5 * Machine::kNanosPerMilli, 80 * Machine::kNanosPerMilli}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hold);
        ToneReader reader(engine);
        ASSERT_EQ(reader.start(), kIOReturnSuccess);
        run(1);
        const IOAudioEngine::LoopTimeStamp before = engine->getLoopTimeStamp();
        UInt32 loops = 1;
        while (Machine::Time(before.time) + loops * loop < clock.now() + c.before)
            ++loops;
        const Machine::Time loopEnds = Machine::Time(before.time) + loops * loop;
        clock.advanceTo(loopEnds - c.before);
        Hold hold;
        std::thread holder = holdWorkLoop(engine->getWorkLoop(), hold);
        const bool holding = hold.reachedAt().has_value();
        if (holding)
            clock.advance(c.hold);
        hold.release();
        holder.join();
        ASSERT_TRUE(holding);
        clock.waitUntilIdle();
        const IOAudioEngine::LoopTimeStamp stamp = engine->getLoopTimeStamp();
        if (c.hold > c.before) {
            // Stamped as the box caught up, when the hold ended.
            EXPECT_EQ(stamp.loopCount, before.loopCount + loops);
            EXPECT_GE(Machine::Time(stamp.time), loopEnds - c.before + c.hold);
            EXPECT_LT(Machine::Time(stamp.time), loopEnds - c.before + c.hold + Machine::kNanosPerMilli);
        } else {
            EXPECT_EQ(stamp.loopCount, before.loopCount + loops - 1);
        }
        run(1);
        clock.setAutoAdvance(true);
        reader.client()->stop();
        clock.setAutoAdvance(false);
        EXPECT_EQ(reader.wrong(), 0u);
        EXPECT_EQ(reader.client()->framesSkipped(), 0u);
        EXPECT_GT(reader.received(), 90000u);
    }
}

// Every block the box plays over the soak carries the program's tone at the frame that the block's time names on
// the run's clock: the program's sample time, the engine's position and the box never part. The engine's loop
// stamps stay on the ring's period.
TEST_F(AudioDeviceTest, SoakPlayingKeepsThePositionAndStampsOnTheBoxClock)
{
    auto device = AudioDevice::Device::open(kOutputName);
    ASSERT_NE(device, nullptr);
    StampCheck stamps(findService("com_velnor_kdt_AudioOutputEngine"));
    ASSERT_TRUE(stamps.valid());
    ASSERT_EQ(device->startOutput([](float* samples, uint32_t frames, uint64_t sampleTime) {
        for (uint32_t f = 0; f < frames; ++f)
            for (uint32_t c = 0; c < kChannels; ++c)
                samples[f * kChannels + c] = toneSample(sampleTime + f, c);
    }), kIOReturnSuccess);
    std::optional<Machine::Time> runStart;
    std::optional<uint64_t> toneStart;
    uint64_t lastFrame = 0;
    const uint64_t seconds = soakSeconds();
    for (uint64_t step = 0; step < seconds * kStepsPerSecond; ++step) {
        clock.advance(Machine::kNanosPerSecond / kStepsPerSecond);
        stamps.sample();
        const uint64_t s = step / kStepsPerSecond;
        for (const Emulator::AudioBlock& block : box().takeAudioPlayed()) {
            if (!runStart)
                runStart = block.start;
            const uint64_t first = frameAt(*runStart, block.start);
            ASSERT_EQ(frameTime(*runStart, first), block.start) << "the blocks left a gap at second " << s;
            for (size_t f = 0; f < block.samples.size() / kChannels; ++f) {
                const int32_t* frame = &block.samples[f * kChannels];
                // Silence until the tone's first frame; channel 0 of the tone is never 0.
                if (!toneStart && frame[0] == 0)
                    continue;
                if (!toneStart)
                    toneStart = first + f;
                lastFrame = first + f - *toneStart;
                for (uint32_t c = 0; c < kChannels; ++c)
                    ASSERT_EQ(frame[c], toneValue(lastFrame, c) * 256) << "tone frame " << lastFrame << " channel " << c;
            }
        }
    }
    EXPECT_EQ(device->endResult(), kIOReturnSuccess);
    stop(device);
    EXPECT_GT(lastFrame, (seconds - 2) * 48000);
    EXPECT_LE(stamps.worst(), kStampSlack);
    EXPECT_GT(uint64_t(stamps.loops()) * stamps.ringFrames(), (seconds - 4) * 48000);
}

// The box's input fed second by second over the soak reaches the program frame by frame, never further behind
// the box's clock than the engine's ring and the connection's queue; the loop stamps stay on the ring's period.
TEST_F(AudioDeviceTest, SoakRecordingKeepsThePositionAndStampsOnTheBoxClock)
{
    auto feedSecond = [this](uint64_t second) { box().feedAudioInput(toneWords(second * 48000, 48000)); };
    feedSecond(0);
    feedSecond(1);
    auto device = AudioDevice::Device::open(kInputName);
    ASSERT_NE(device, nullptr);
    StampCheck stamps(findService("com_velnor_kdt_AudioInputEngine"));
    ASSERT_TRUE(stamps.valid());
    std::mutex lock;
    uint64_t received = 0;
    bool exact = true;
    ASSERT_EQ(device->startInput([&](const float* samples, uint32_t frames, uint64_t sampleTime, uint64_t) {
        std::lock_guard<std::mutex> guard(lock);
        exact = exact && sampleTime == received;
        for (uint32_t f = 0; f < frames && exact; ++f)
            for (uint32_t c = 0; c < kChannels; ++c)
                exact = exact && samples[f * kChannels + c] == toneSample(sampleTime + f, c);
        received = sampleTime + frames;
    }), kIOReturnSuccess);
    std::optional<Machine::Time> runStart;
    uint64_t mostBehind = 0;
    const uint64_t seconds = soakSeconds();
    for (uint64_t step = 0; step < seconds * kStepsPerSecond; ++step) {
        const uint64_t s = step / kStepsPerSecond;
        if (step % kStepsPerSecond == 0)
            feedSecond(s + 2);
        clock.advance(Machine::kNanosPerSecond / kStepsPerSecond);
        stamps.sample();
        const std::vector<Emulator::AudioBlock> blocks = box().takeAudioCaptured();
        if (!runStart && !blocks.empty())
            runStart = blocks.front().start;
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_TRUE(exact) << "second " << s;
        if (runStart && s > 1) {
            const uint64_t captured = frameAt(*runStart, clock.now());
            ASSERT_LE(received, captured) << "second " << s;
            mostBehind = std::max(mostBehind, captured - received);
        }
    }
    stop(device);
    EXPECT_GT(received, (seconds - 2) * 48000);
    EXPECT_LE(mostBehind, stamps.ringFrames() + IOAudioEngineMethods::kQueueFrames);
    EXPECT_LE(stamps.worst(), kStampSlack);
    EXPECT_GT(uint64_t(stamps.loops()) * stamps.ringFrames(), (seconds - 4) * 48000);
}

// The audio token taken through the video output driver for a program's SDK audio keeps the output engine off
// (the box stays silent) until that connection goes; then the engine plays and holds it against the SDK.
TEST_F(AudioDeviceTest, TheAudioTokenHeldForTheVideoOutputKeepsTheOutputEngineOff)
{
    auto takeForSdk = [this](IOUserClient* connection) {
        return call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars.at(0);
    };
    auto render = [](float* samples, uint32_t frames, uint64_t) {
        std::fill(samples, samples + size_t(frames) * kChannels, 0.25f);
    };
    IOUserClient* sdk = open(findService("com_velnor_kdt_VideoOutputDriver"));
    ASSERT_NE(sdk, nullptr);
    ASSERT_EQ(takeForSdk(sdk), 1u);
    auto device = AudioDevice::Device::open(kOutputName);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->startOutput(render), kIOReturnExclusiveAccess);
    run(0.5);
    EXPECT_TRUE(std::all_of(played.begin(), played.end(), [](int32_t sample) { return sample == 0; }));

    clock.setAutoAdvance(true);
    ASSERT_EQ(close(sdk), kIOReturnSuccess);
    clock.waitUntilIdle();  // the client terminates, and lets the token go, after the close returns
    clock.setAutoAdvance(false);
    ASSERT_EQ(device->startOutput(render), kIOReturnSuccess);
    run(0.5);
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](int32_t sample) { return sample != 0; }));
    IOUserClient* other = open(findService("com_velnor_kdt_VideoOutputDriver"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(takeForSdk(other), 0u);
    stop(device);
}

TEST_F(AudioDeviceTest, ABoxRemovedWhilePlayingEndsPlayingWithoutHanging)
{
    auto device = AudioDevice::Device::open(kOutputName);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->startOutput([](float* samples, uint32_t frames, uint64_t) {
        std::fill(samples, samples + size_t(frames) * kChannels, 0.25f);
    }), kIOReturnSuccess);
    run(0.5);
    // The interface's call waiting for room ends as the engine goes, while time runs.
    clock.setAutoAdvance(true);
    machine().boxDevice(0)->terminate(kIOServiceSynchronous);
    machine().waitQuiet();
    clock.setAutoAdvance(false);
    for (int i = 0; i < 100 && device->endResult() == kIOReturnSuccess; ++i)
        clock.advance(10 * Machine::kNanosPerMilli);
    EXPECT_NE(device->endResult(), kIOReturnSuccess);
    stop(device);
    EXPECT_EQ(AudioDevice::Device::open(kOutputName), nullptr);
}

}  // namespace
