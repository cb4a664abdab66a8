// The player's engine on the emulated box, driven as the window controller drives it, with what left the box's main
// output and audio recorded, and movies made by FFmpeg for each test.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "DecompressedBuffer.h"
#include "PlaybackEngineClass.h"

#include <Hl40Testing/MachineTest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace EngineTest {

// The window controller's side: counts what the engine reports, lets go of preview frames at once.
class Recorder : public ApplicationCallbackProtocol
{
public:
    void displayError(int32_t code) override;
    void sendStopRequest() override { stopRequests++; }
    void updateLiveWindow(int32_t) override { liveWindowUpdates++; }
    void sendBufferToLiveWindow(DecompressedBuffer* buffer) override;
    void setupLiveWindow(uint32_t width, uint32_t height, bool, float) override;
    void updateVuMeter(AudioVuMeterValueMono*) override { vuMeterUpdates++; }
    void sendFrameGrab(CIImage* image) override;

    std::vector<int32_t> errors();

    std::atomic<int> stopRequests{0};
    std::atomic<int> liveWindowUpdates{0};
    std::atomic<int> vuMeterUpdates{0};
    std::atomic<int> previewFrames{0};
    std::atomic<int64_t> lastPreviewFrame{0};
    std::atomic<uint32_t> setupWidth{0};
    std::atomic<int> frameGrabs{0};
    std::atomic<int> frameGrabWidth{0};

private:
    std::mutex m_lock;
    std::vector<int32_t> m_errors;
};

// One field (or frame) of the main output.
struct Field
{
    uint64_t vsync = 0;
    int field = -1;
    int width = 0;
    int lines = 0;
    bool picture = false;
    std::vector<uint8_t> bytes;
};

// A field (or frame) of the main output that showed a picture: the decoded frame it matched best, at its sync.
struct ShownFrame
{
    int index = -1;
    uint64_t vsync = 0;
};

// Runs ffmpeg with these arguments after its own; false when it fails.
bool runFfmpeg(const std::string& arguments);
// The movie's frames decoded by FFmpeg to 8-bit 2vuy, each width x 2 bytes per row.
std::vector<std::vector<uint8_t>> decodeFrames(const std::string& path, int width, int height);
// FFmpeg's input arguments of 16 tones, channel c at toneFrequency(c).
std::string toneInput(double seconds);
double toneFrequency(int channel);

class EngineTest : public Hl40Testing::MachineTest
{
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    std::string moviePath(const std::string& name) const { return (m_folder / name).string(); }
    // A movie of testsrc2 frames (and tones when `audio`), encoded with `codecArguments`.
    std::string makeMovie(const std::string& name, const std::string& codecArguments, int width, int height,
                          const std::string& rate, int frames, bool audio);

    // Opens the movie, makes the engine and takes the box; the clock is held from then on.
    void openEngine(const std::string& path, int32_t expectedTake = 0,
                    const std::function<void(PlaylistElementClass*)>& prepare = {});
    void closeEngine();
    // Moves machine time in small steps until `done` or `seconds` passed.
    template <typename Done>
    bool runUntil(double seconds, Done done);
    // Runs a request on a thread of its own, as the main thread of the program would, while machine time moves:
    // the driver's stop waits for the box.
    void perform(std::function<void()> request);
    void run(double seconds)
    {
        runUntil(seconds, [] { return false; });
    }
    // Holds the video output driver's work loop while `seconds` of machine time pass: its interrupts are served
    // late, as behind a busy processor.
    void holdTheDriver(double seconds);
    // Answers stop requests as the window controller does (stop, then a scrub to the current frame).
    void answerStopRequests();

    // The indices of the decoded frames the output showed, once per frame however many syncs it took, in order,
    // with the pictures' largest mean difference per byte from FFmpeg's decode.
    // `evenlyHeld`: the frames were played, each held as long as the others.
    std::vector<int> framesShown(const std::vector<std::vector<uint8_t>>& decoded, double* worstDifference,
                                 bool evenlyHeld = true);
    // Each picture of the output so far with the decoded frame it matched best.
    std::vector<ShownFrame> pictureFrames(const std::vector<std::vector<uint8_t>>& decoded, double* worstDifference);
    size_t pictureFields();
    // What the main output carried so far, field by field.
    std::vector<Field> fieldsShown();
    std::vector<int32_t> playedSamples();
    // The output channel whose tone is loudest in each of the 16 channels of the last 0.1 s played.
    std::vector<int> tonesByChannel();
    void clearRecording();

    NSRef<PlaybackEngineClass> engine;
    NSRef<PlaylistClass> playlist;
    Recorder recorder;
    int handledStopRequests = 0;

private:
    std::filesystem::path m_folder;
    std::mutex m_lock;
    std::vector<Field> m_fields;
    std::vector<int32_t> m_samples;
};

template <typename Done>
bool EngineTest::runUntil(double seconds, Done done)
{
    const Machine::Time end = clock.now() + Machine::Time(seconds * double(Machine::kNanosPerSecond));
    while (clock.now() < end) {
        if (done())
            return true;
        clock.advance(Machine::kNanosPerSecond / 240);
        clock.waitUntilIdle();
    }
    return done();
}

} // namespace EngineTest
