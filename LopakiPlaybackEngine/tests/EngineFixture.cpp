/*
 * Runs the playback engine against an emulated box and turns what the box put out into values a
 * test can compare. SetUp taps the main output and the audio into m_fields and m_samples, which
 * m_lock guards because the taps and the test may run on different threads. openEngine then builds
 * the engine on a movie and stops the clock from advancing by itself, so machine time moves when
 * the test steps it. Engine calls that may wait go through perform, which steps the clock while
 * another thread makes the call. Afterwards the recorded fields are matched against FFmpeg's
 * decode, and the samples against known tones.
 */
#include "EngineFixture.h"

#include <Emulator/Box.h>
#include "VelnorPlaybackSDK.h"
#include <Foundation/NSAutoreleasePool.h>
#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>
#include <QuartzCore/CIImage.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace EngineTest {

void Recorder::displayError(int32_t code)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_errors.push_back(code);
}

// Returns a copy taken under the lock, so the caller can walk it while further errors arrive.
std::vector<int32_t> Recorder::errors()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_errors;
}

void Recorder::sendBufferToLiveWindow(DecompressedBuffer* buffer)
{
    previewFrames++;
    // The number is read before the release, after which the buffer is no longer the recorder's to
    // use.
    lastPreviewFrame = buffer->frameNumber();
    buffer->releasePixelBuffer();
}

void Recorder::setupLiveWindow(uint32_t width, uint32_t, bool, float)
{
    setupWidth = width;
}

void Recorder::sendFrameGrab(CIImage* image)
{
    // A grab without an image still counts, but leaves the last width as it was.
    if (image)
        frameGrabWidth = int(image->extent().size.width);
    frameGrabs++;
}

bool runFfmpeg(const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

// Reads FFmpeg's raw output from a pipe, one frame at a time. The sizes must be the movie's own,
// since nothing in the stream marks where a frame ends: 1920x1080 takes 4,147,200 bytes each. If
// FFmpeg fails or can't be started, the result is empty or short, and no error is reported here.
std::vector<std::vector<uint8_t>> decodeFrames(const std::string& path, int width, int height)
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -i '" + path + "' -f rawvideo -pix_fmt uyvy422 -";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::vector<uint8_t>> frames;
    if (!pipe)
        return frames;
    std::vector<uint8_t> frame(size_t(width) * 2 * size_t(height));
    // A short read ends the loop, so a partial last frame is dropped.
    while (fread(frame.data(), 1, frame.size(), pipe) == frame.size())
        frames.push_back(frame);
    pclose(pipe);
    return frames;
}

// Channel 0 gets 375 Hz and channel 15 gets 3187.5 Hz. Neighbours are 187.5 Hz apart, far enough
// to be told apart in the 0.1 s window that tonesByChannel measures.
double toneFrequency(int channel)
{
    return 375.0 + 187.5 * channel;
}

// Takes a plain rate or a fraction: "25" gives 25, and "30000/1001" gives about 29.97.
static double framesPerSecond(const std::string& rate)
{
    const size_t slash = rate.find('/');
    return slash == std::string::npos ? std::stod(rate)
                                      : std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

std::string toneInput(double seconds)
{
    std::string expressions;
    // aevalsrc makes one channel of each expression between bars, so the order of the expressions
    // is the order of the channels.
    for (int c = 0; c < 16; ++c)
        expressions += (c ? "|" : "") + std::string("0.25*sin(2*PI*t*") + std::to_string(toneFrequency(c)) + ")";
    return "-f lavfi -i 'aevalsrc=exprs=" + expressions + ":s=48000:d=" + std::to_string(seconds) + "'";
}

void EngineTest::SetUp()
{
    MachineTest::SetUp();
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array.
    char folder[] = "/tmp/lopaki-engine-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_folder = folder;
    // The box gets a second of machine time before the tap is set, so what it puts out while
    // starting isn't recorded.
    clock.advance(Machine::kNanosPerSecond);
    clock.waitUntilIdle();
    Emulator::OutputTap tap;
    tap.frame = [this](Emulator::VideoOutput output, Emulator::OutputFrame& frame, const Emulator::OutputConnectors&) {
        if (output != Emulator::VideoOutput::Main)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_fields.push_back({frame.vsync, frame.field, frame.width, frame.lines, frame.picture, frame.bytes});
    };
    tap.audio = [this](const Emulator::AudioBlock& block) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_samples.insert(m_samples.end(), block.samples.begin(), block.samples.end());
    };
    // Without a box there is nothing to tap; box() must not be reached.
    if (boxes() == "none")
        return;
    box().recordOutputPictures(Emulator::VideoOutput::Main, 1);
    box().setOutputTap(std::move(tap));
}

// The engine is closed first, while the box can still serve its stop. The tap's functions hold
// this fixture's address, so an empty tap replaces them before the fixture goes away.
void EngineTest::TearDown()
{
    closeEngine();
    clock.setAutoAdvance(true);
    // A test may have pulled the box out.
    if (boxes() != "none" && machine().boxCount() > 0)
        box().setOutputTap({});
    std::filesystem::remove_all(m_folder);
    MachineTest::TearDown();
}

std::string EngineTest::makeMovie(const std::string& name, const std::string& codecArguments, int width, int height,
                                  const std::string& rate, int frames, bool audio)
{
    const std::string path = moviePath(name);
    // Each input ends with the movie: an output's -frames:v or -shortest ends the file at a point of the sound that
    // varies from run to run.
    const double seconds = frames / framesPerSecond(rate);
    const std::string video = "-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                              ":rate=" + rate + ",trim=end_frame=" + std::to_string(frames);
    const std::string sound = audio ? " " + toneInput(seconds) + " -c:a pcm_s24le" : "";
    // A failed encode marks the test as failed, but the path is still returned.
    EXPECT_TRUE(runFfmpeg(video + sound + " " + codecArguments + " '" + path + "'"))
        << name;
    return path;
}

// The clock advances by itself during setup, because these calls are made on the test's own
// thread, which can't step it meanwhile. `prepare` can change the element before the playlist and
// the engine are made from it. A failed assertion leaves this function but not the calling test.
void EngineTest::openEngine(const std::string& path, int32_t expectedTake,
                            const std::function<void(PlaylistElementClass*)>& prepare)
{
    NSAutoreleasePool pool;
    clock.setAutoAdvance(true);
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(path));
    ASSERT_NE(element, nullptr) << path;
    if (prepare)
        prepare(element);
    playlist = PlaylistClass::playlistWithElement(element);
    int32_t error = 0;
    engine = PlaybackEngineClass::engineWithPlaylist(playlist, true, &error);
    ASSERT_NE(engine.get(), nullptr) << "error " << error;
    engine->setAppCallback(&recorder);
    engine->setIsLoopingEnabled(true);
    ASSERT_EQ(engine->takeHardwareControl(), expectedTake);
    if (getenv("ENGINE_DEBUG")) {
        int32_t w = 0, h = 0;
        const int32_t index = engine->getMatchingResolution(&w, &h);
        SDisplayModeVelnorSDK mode{};
        getDisplayModeVelnorSDK(uint32_t(index), &mode);
        fprintf(stderr, "mode %d %s %ux%u %f\n", index, mode.name, mode.width, mode.height, mode.refreshRate);
    }
    clock.setAutoAdvance(false);
    // The board clock is loaded again shortly after its standard changes.
    run(0.1);
}

namespace {

// A request's end, looked for at most once a millisecond of the system's time.
struct RequestEnd {
    // Waits until a millisecond after the previous look, or less if the request ends first. If the
    // clock step between two looks already took longer, the deadline has passed and the answer
    // comes at once.
    bool ended()
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool result = changed.wait_until(guard, lastLook + std::chrono::milliseconds(1), [this] { return done; });
        lastLook = std::chrono::steady_clock::now();
        return result;
    }
    void finish()
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    // Used by the looking thread alone, so it needs no lock of its own.
    std::chrono::steady_clock::time_point lastLook = std::chrono::steady_clock::now();
};

} // namespace

// Machine time moves on only while the machine is idle, and the program's threads are not the machine's: a request
// that waits for them (a thread joined, a condition signalled) takes the system's time, not machine time. Each
// step of machine time costs a box its fields, but nothing once the box is gone, so unless each step takes a
// millisecond at least a request the system ran a few milliseconds late would see seconds of machine time pass.
void EngineTest::perform(std::function<void()> request)
{
    // Shared with the thread, because a failed assertion below returns while the thread may still
    // have to call finish().
    auto end = std::make_shared<RequestEnd>();
    NSRef<NSThread> thread = NSRef<NSThread>::adopt(new NSThread([request, end] {
        request();
        end->finish();
    }));
    thread->start();
    // Ten seconds of machine time are about 2400 steps of 1/240 s, so at a millisecond or more for
    // each, the request gets at least some 2.4 s of the system's time.
    ASSERT_TRUE(runUntil(10.0, [&] { return end->ended(); })) << "a request did not return";
    thread->join();
}

void EngineTest::closeEngine()
{
    // Makes a second call harmless: a test may close the engine itself and TearDown will call this
    // again.
    if (!engine)
        return;
    perform([this] {
        engine->stop();
        engine->resignHardwareControl();
        engine->terminateObject();
    });
    engine = nullptr;
    playlist = nullptr;
}

void EngineTest::holdTheDriver(double seconds)
{
    IOWorkLoop* workLoop = findService("com_velnor_kdt_VideoOutputDriver")->getWorkLoop();
    // Handlers on the work loop need its gate, so they stay blocked while this thread holds it.
    // The wait for idle comes after the gate opens, to let the delayed work finish before the test
    // goes on.
    workLoop->closeGate();
    clock.advance(Machine::Time(seconds * double(Machine::kNanosPerSecond)));
    workLoop->openGate();
    clock.waitUntilIdle();
}

void EngineTest::answerStopRequests()
{
    // The count is read again on each pass, so a request raised during a stop is answered too.
    while (handledStopRequests < recorder.stopRequests) {
        handledStopRequests++;
        perform([this] { engine->stop(); });
    }
}

size_t EngineTest::pictureFields()
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t count = 0;
    for (const Field& field : m_fields)
        count += field.picture ? 1 : 0;
    return count;
}

// Hands out a copy, so the slow comparing of pictures doesn't keep the tap waiting for the lock.
std::vector<Field> EngineTest::fieldsShown()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fields;
}

std::vector<int32_t> EngineTest::playedSamples()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_samples;
}

namespace {

// The power of one frequency in one channel of interleaved 16-channel samples (Goertzel).
double tonePower(const std::vector<int32_t>& samples, size_t from, size_t frames, int channel, double frequency)
{
    // For 375 Hz this is about 1.9976. The loop carries just the last two states, and the return
    // line turns them into power without computing a phase. The results are compared with each
    // other, so their scale doesn't matter.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / 48000.0);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t f = from; f < from + frames; ++f) {
        const double s0 = double(samples[f * 16 + size_t(channel)] >> 8) + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

} // namespace

std::vector<int> EngineTest::tonesByChannel()
{
    const std::vector<int32_t> samples = playedSamples();
    constexpr size_t kWindow = 4800;
    const size_t frames = samples.size() / 16;
    // At least 9600 sample frames (0.2 s) must have been recorded; the later half of that minimum
    // is what gets measured. With less, the result is empty.
    if (frames < 2 * kWindow)
        return {};
    std::vector<int> tones;
    for (int channel = 0; channel < 16; ++channel) {
        // Stays -1 for a silent channel, as zero power doesn't exceed zero. Channels that come out
        // in their original order give 0 to 15.
        int loudest = -1;
        double loudestPower = 0.0;
        for (int tone = 0; tone < 16; ++tone) {
            const double power = tonePower(samples, frames - kWindow, kWindow, channel, toneFrequency(tone));
            if (power > loudestPower) {
                loudestPower = power;
                loudest = tone;
            }
        }
        tones.push_back(loudest);
    }
    return tones;
}

void EngineTest::clearRecording()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_fields.clear();
    m_samples.clear();
}

namespace {

// Mean absolute difference per byte between a field's lines and the frame rows it carries, over every `step`-th
// line.
double difference(const Field& field, const std::vector<uint8_t>& frame, size_t rowBytes, int step)
{
    const size_t lineBytes = size_t(field.width) * 2;
    uint64_t sum = 0;
    uint64_t count = 0;
    for (int line = 0; line < field.lines; line += step) {
        const size_t row = field.field < 0 ? size_t(line) : size_t(line) * 2 + size_t(field.field);
        if ((row + 1) * rowBytes > frame.size() || (size_t(line) + 1) * lineBytes > field.bytes.size())
            break;
        const uint8_t* a = &field.bytes[size_t(line) * lineBytes];
        const uint8_t* b = &frame[row * rowBytes];
        for (size_t i = 0; i < std::min(lineBytes, rowBytes); ++i)
            sum += uint64_t(std::abs(int(a[i]) - int(b[i])));
        count += std::min(lineBytes, rowBytes);
    }
    // When no line could be compared, the huge value keeps this frame from being taken as a match.
    return count ? double(sum) / double(count) : 1e9;
}

} // namespace

std::vector<ShownFrame> EngineTest::pictureFrames(const std::vector<std::vector<uint8_t>>& decoded,
                                                  double* worstDifference)
{
    *worstDifference = 0.0;
    std::vector<ShownFrame> matched;
    for (const Field& field : fieldsShown()) {
        if (!field.picture || field.bytes.empty() || decoded.empty())
            continue;
        // The decoded frame is taken to have as many rows as the output: 4,147,200 bytes over 540
        // lines of a field, doubled, gives 3840 bytes a row.
        const size_t rowBytes = decoded[0].size() / size_t(field.field < 0 ? field.lines : field.lines * 2);
        int best = -1;
        double bestDifference = 1e9;
        for (size_t index = 0; index < decoded.size(); ++index) {
            // Every ninth line is enough to find the frame, 60 of a field's 540; the reported
            // difference is then measured over all lines. On a tie the earlier frame wins.
            const double d = difference(field, decoded[index], rowBytes, 9);
            if (d < bestDifference) {
                bestDifference = d;
                best = int(index);
            }
        }
        *worstDifference = std::max(*worstDifference, difference(field, decoded[size_t(best)], rowBytes, 1));
        matched.push_back({best, field.vsync});
    }
    return matched;
}

std::vector<int> EngineTest::framesShown(const std::vector<std::vector<uint8_t>>& decoded, double* worstDifference,
                                        bool evenlyHeld)
{
    const std::vector<ShownFrame> matched = pictureFrames(decoded, worstDifference);
    // A frame shows for as many syncs as the output standard gives it (both fields, or a progressive frame twice
    // on a faster output); while playing, every run but the first and the last has that length.
    std::vector<int> frames;
    std::vector<size_t> runs;
    for (const auto& [index, vsync] : matched) {
        // Only neighbours are merged, so a frame that returns after another one is listed again.
        if (!frames.empty() && frames.back() == index) {
            runs.back()++;
            continue;
        }
        frames.push_back(index);
        runs.push_back(1);
    }
    // Matches 4 4 5 5 6 6 7 give frames 4 5 6 7 with runs 2 2 2 1; here runs[2] is checked against
    // runs[1], and the ends are left out because recording may start or stop in the middle of a
    // frame. Fewer than four runs leave nothing to check.
    for (size_t i = 2; evenlyHeld && i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i], runs[1]) << "frame " << i << " (" << frames[i] << ") held for another number of syncs";
    return frames;
}

} // namespace EngineTest
