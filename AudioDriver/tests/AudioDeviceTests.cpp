// The box's audio as a program reaches it: its two engines opened by name through the audio-device interface on
// the emulated machine with the board's own controllers; a tone played comes out of the box sample-exact, a
// tone fed into the box's inputs reaches the program, and a box removed ends playing.
#include <AudioDevice/AudioDevice.h>

#include <Hl40Testing/MachineTest.h>
#include <IOAudioEngineMethods.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kChannels = 16;
constexpr char kOutputName[] = "Velnor HL40 Audio Output";
constexpr char kInputName[] = "Velnor HL40 Audio Input";

// A 24-bit sample of frame t, channel c, different for each: t counts up in the low bits, c sits above it. As a
// float it is that value / 2^23, which converts to and from the box's 32-bit words without rounding.
int32_t toneValue(uint64_t t, uint32_t c)
{
    return int32_t(((c << 19) | ((t + 1) & 0x7FFFF)) - (1 << 22));
}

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
        EXPECT_EQ(output ? device->startInput([](const float*, uint32_t, uint64_t) {})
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
        const Hl40Testing::CallResult result = call(c.connection, c.selector, {}, c.samples, c.inputBytes, 1,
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
                samples[f * kChannels + c] = float(toneValue(sampleTime + f, c)) / float(1 << 23);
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
    std::vector<int32_t> fed;
    for (uint64_t t = 0; t < 4 * 48000; ++t)
        for (uint32_t c = 0; c < kChannels; ++c)
            fed.push_back(toneValue(t, c) * 256);
    box().feedAudioInput(fed);
    auto device = AudioDevice::Device::open(kInputName);
    ASSERT_NE(device, nullptr);
    std::mutex lock;
    std::vector<float> received;
    uint64_t expectedTime = 0;
    bool inOrder = true;
    ASSERT_EQ(device->startInput([&](const float* samples, uint32_t frames, uint64_t sampleTime) {
        std::lock_guard<std::mutex> guard(lock);
        inOrder = inOrder && sampleTime == expectedTime;
        expectedTime = sampleTime + frames;
        received.insert(received.end(), samples, samples + size_t(frames) * kChannels);
    }), kIOReturnSuccess);
    run(3);
    stop(device);
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(inOrder);
    const size_t frames = received.size() / kChannels;
    ASSERT_GT(frames, 2u * 48000);
    for (size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < kChannels; ++c)
            ASSERT_EQ(received[f * kChannels + c], float(toneValue(f, c)) / float(1 << 23))
                << "frame " << f << " channel " << c;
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
