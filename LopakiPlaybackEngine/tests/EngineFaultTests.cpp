// The engine's errors and the faults it must not have: the box shared by documents, frames the SDK refuses,
// caption and AFD channels, teardown while playing, a stop during preroll, the audio reader's blocks after a stop.
#include "AudioPlaybackEngine.h"
#include "AudioReader.h"
#include "EngineFixture.h"
#include "PlayingMode.h"
#include "VelnorPlaybackSDK.h"
#include "VideoPlaybackEngine.h"

#include <Foundation/NSAutoreleasePool.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace EngineTest {
namespace {

constexpr int kToneFrames = 12;

class FaultTest : public EngineTest
{
protected:
    std::string toneMovie(const char* name = "tones.mov")
    {
        return makeMovie(name, "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 486, "30000/1001", kToneFrames, true);
    }
    // Waits for the feeder's preroll on a thread of its own while nothing is queued, then stops the feeder.
    template <class Feeder>
    void expectAStopToEndThePreroll(Feeder* feeder, const char* name)
    {
        ASSERT_NE(feeder, nullptr) << name;
        auto result = std::make_shared<std::atomic<int>>(-1);
        NSRef<NSThread> waiter =
            NSRef<NSThread>::adopt(new NSThread([feeder, result] { *result = feeder->waitForPreroll() ? 1 : 0; }));
        waiter->start();
        run(0.5);
        EXPECT_EQ(result->load(), -1) << name << ": the preroll ended with nothing queued";
        perform([feeder] { feeder->stop(); });
        EXPECT_TRUE(runUntil(0.1, [&] { return result->load() != -1; })) << name << ": the stop did not end the preroll";
        EXPECT_EQ(result->load(), 0) << name;
        runUntil(6.0, [&] { return result->load() != -1; });
        waiter->join();
        perform([feeder] { feeder->terminateObject(); });
        feeder->release();
    }
    void playFromStart()
    {
        perform([this] { engine->scrubAtFrame(0); });
        run(0.1);
        perform([this] { engine->play(); });
    }
};

TEST_F(FaultTest, NoFittingDisplayModeIsError3)
{
    openEngine(makeMovie("xga.mov", "-c:v prores_ks", 1024, 768, "30000/1001", 4, false), 3);
}

// Opening and checking a second movie while the first plays leaves the first playing: the SDK is not closed under
// it, its display mode and callbacks stay, and closing the second document gives back only the second's holds.
TEST_F(FaultTest, ASecondDocumentLeavesTheFirstPlaying)
{
    const std::string path = toneMovie();
    openEngine(path);
    playFromStart();
    run(0.5);
    const size_t before = pictureFields();
    perform([&] {
        NSAutoreleasePool pool;
        PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(path));
        ASSERT_NE(element, nullptr);
        int32_t error = 0;
        PlaybackEngineClass* second =
            PlaybackEngineClass::engineWithPlaylist(PlaylistClass::playlistWithElement(element), true, &error);
        ASSERT_NE(second, nullptr) << error;
        EXPECT_EQ(second->takeHardwareControl(), 0);
        second->resignHardwareControl();
        second->terminateObject();
    });
    clearRecording();
    run(1.0);
    EXPECT_GT(pictureFields(), before);
    EXPECT_TRUE(engine->isPlaying());
    double worst = 0.0;
    const std::vector<int> frames = framesShown(decodeFrames(path, 720, 486), &worst);
    EXPECT_GE(frames.size(), 20u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], (frames[i - 1] + 1) % kToneFrames) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_EQ(recorder.stopRequests, 0);
    uint32_t count = 0;
    EXPECT_TRUE(getNumberOfDisplayModesVelnorSDK(&count)) << "the SDK was closed";
}

// The caption channel moves to the last output channel and the AFD channel to the one before, by exchange; track
// numbers that name no output channel change nothing.
TEST_F(FaultTest, CaptionAndAfdChannelsAreExchangedWithinTheOutputChannels)
{
    struct Case {
        bool useCc;
        int32_t cc;
        bool useAfd;
        int32_t afd;
        std::vector<std::pair<int, int>> moved; // (output channel, movie channel)
    };
    const Case cases[] = {
        {true, 3, false, 1, {{15, 2}, {2, 15}}},
        {true, 3, true, 5, {{15, 2}, {2, 15}, {14, 4}, {4, 14}}},
        {false, 1, true, 15, {}},
        {true, 0, true, 17, {}},
        {true, -1, true, 40, {}},
    };
    const std::string path = toneMovie();
    for (const Case& c : cases) {
        openEngine(path, 0, [&](PlaylistElementClass* element) {
            element->setUseCCAudioTrack(c.useCc);
            element->setCcAudioTrack(c.cc);
            element->setUseAFDAudioTrack(c.useAfd);
            element->setAfdAudioTrack(c.afd);
        });
        playFromStart();
        run(0.5);
        ASSERT_TRUE(runUntil(3.0, [&] { return !tonesByChannel().empty(); }))
            << "no sound; errors " << ::testing::PrintToString(recorder.errors());
        std::vector<int> expected(16);
        for (int channel = 0; channel < 16; ++channel)
            expected[size_t(channel)] = channel;
        for (const auto& [output, source] : c.moved)
            expected[size_t(output)] = source;
        EXPECT_EQ(tonesByChannel(), expected) << "caption " << c.cc << ", AFD " << c.afd;
        closeEngine();
        clearRecording();
    }
}

// The threads of the process now.
size_t processThreads()
{
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                std::filesystem::directory_iterator()));
}

// Tearing the engine down while it plays and scrubs ends every thread of it before what they use goes (the
// sanitizers watch that): the process is left with the threads it had before the engine, nothing reaches the
// program afterwards, and the box is free for the next engine.
TEST_F(FaultTest, TerminateWhilePlayingAndScrubbing)
{
    const size_t threadsBefore = processThreads();
    openEngine(toneMovie());
    playFromStart();
    run(0.3);
    ASSERT_GT(pictureFields(), 0u) << "not playing";
    ASSERT_GT(processThreads(), threadsBefore);
    perform([this] {
        engine->scrubAtFrame(5);
        engine->terminateObject();
    });
    engine = nullptr;
    const int previews = recorder.previewFrames, meters = recorder.vuMeterUpdates, updates = recorder.liveWindowUpdates;
    run(0.5);
    EXPECT_EQ(processThreads(), threadsBefore);
    EXPECT_EQ(recorder.previewFrames, previews);
    EXPECT_EQ(recorder.vuMeterUpdates, meters);
    EXPECT_EQ(recorder.liveWindowUpdates, updates);
    openEngine(toneMovie("again.mov"));
    closeEngine();
}

// A frame the SDK refuses leaves the frames sent to the box at once: nothing waits for a completion that never
// comes, and completions free the frames they belong to.
TEST_F(FaultTest, AFrameTheSdkRefusesLeavesTheSentFrames)
{
    NSAutoreleasePool pool;
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(toneMovie()));
    ASSERT_NE(element, nullptr);
    int32_t error = 0;
    VideoPlaybackEngine* feeder =
        VideoPlaybackEngine::feederWithPlaylist(PlaylistClass::playlistWithElement(element), true, nullptr, &error);
    ASSERT_NE(feeder, nullptr) << error;
    feeder->setAppCallback(&recorder);
    // The SDK is closed: every frame is refused.
    perform([&] {
        for (int frame = 1; frame <= 4; ++frame)
            feeder->scrub(frame);
    });
    run(0.2);
    EXPECT_EQ(recorder.previewFrames, 4);
    EXPECT_EQ(feeder->sentFrameCount(), 0u);
    perform([&] { feeder->terminateObject(); });
    feeder->release();
}

// With nothing queued to the box, each feeder's preroll waits; a stop ends the wait at once rather than after 5 s
// without progress.
TEST_F(FaultTest, AStopEndsAFeedersPrerollWaitAtOnce)
{
    openEngine(toneMovie());
    int32_t error = 0;
    expectAStopToEndThePreroll(VideoPlaybackEngine::feederWithPlaylist(playlist, true, engine, &error), "video");
    expectAStopToEndThePreroll(AudioPlaybackEngine::feederWithPlaylist(playlist, true, engine, &error), "audio");
    EXPECT_EQ(error, 0);
}

// A play stopped at once, before or during its preroll: nothing is reported, the box does not start, and the next
// play plays.
TEST_F(FaultTest, APlayStoppedDuringItsPrerollEndsQuietly)
{
    openEngine(toneMovie());
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    perform([this] {
        engine->play();
        engine->stop();
    });
    run(5.5);
    EXPECT_TRUE(recorder.errors().empty()) << ::testing::PrintToString(recorder.errors());
    // A video feeder that wakes to find the mode stopped asks for a stop, as at the end of a play; whether it woke
    // before the stop depends on the threads' timing. The window answers with its own stop.
    answerStopRequests();
    EXPECT_FALSE(engine->isPlaying());
    const size_t fields = pictureFields();
    perform([this] { engine->play(); });
    run(0.5);
    EXPECT_TRUE(engine->isPlaying());
    EXPECT_GT(pictureFields(), fields + 10);
}

// A stop that lands while the audio reader fills a block leaves nothing of the stopped play to hand out: the block
// a scrub then asks for is the scrubbed frame's, however far the play had come.
TEST_F(FaultTest, AScrubAfterAStopGetsTheScrubbedFramesSound)
{
    NSAutoreleasePool pool;
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(toneMovie()));
    ASSERT_NE(element, nullptr);
    const std::vector<int16_t>& cadence = AudioReader::cadenceForRate(element->movieFps());
    AudioReader* reader = AudioReader::readerWithPlaylist(PlaylistClass::playlistWithElement(element),
                                                          uint32_t(cadence[0]), 16);
    ASSERT_NE(reader, nullptr);
    // Blocks differ in length by the cadence: their common part is compared.
    const size_t compared = size_t(*std::min_element(cadence.begin(), cadence.end())) * 16;
    auto scrubbedBlock = [&] {
        EXPECT_TRUE(reader->play(6, kScrubbing));
        void* data = nullptr;
        uint32_t frames = 0;
        EXPECT_EQ(reader->getBuffer(&data, &frames), 0);
        std::vector<int32_t> samples;
        if (data && frames * 16 >= compared)
            samples.assign(static_cast<int32_t*>(data), static_cast<int32_t*>(data) + compared);
        reader->stop();
        return samples;
    };
    const std::vector<int32_t> expected = scrubbedBlock();
    ASSERT_EQ(expected.size(), compared);
    int wrong = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_TRUE(reader->play(1, kPlaying));
        // The stop lands at a different point of the filling of the ring each time.
        std::this_thread::sleep_for(std::chrono::microseconds(attempt % 40 * 50));
        reader->stop();
        wrong += scrubbedBlock() != expected;
    }
    EXPECT_EQ(wrong, 0);
    reader->terminateObject();
    reader->release();
}

// A movie cut short opens (its index at the front is whole) and plays the frames whose bytes it still holds, once
// and in order, though it loops; then the play stops with the damaged-file error, within a second of machine time
// after its last whole frame came on, naming that frame's successor as lying past the end of the file.
TEST_F(FaultTest, AMovieCutShortPlaysItsWholeFramesThenStopsWithError5)
{
    constexpr int kFrames = 30;
    const std::string whole = makeMovie("whole.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -movflags +faststart",
                                        720, 486, "30000/1001", kFrames, true);
    const auto decoded = decodeFrames(whole, 720, 486);
    ASSERT_EQ(decoded.size(), size_t(kFrames));
    const std::string cut = moviePath("cut.mov");
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 55 / 100);
    openEngine(cut);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    clearRecording();
    perform([this] { engine->play(); });
    uint64_t errorVsync = 0;
    ASSERT_TRUE(runUntil(4.0, [&] {
        if (errorVsync == 0 && !recorder.errors().empty() && pictureFields() > 0)
            errorVsync = fieldsShown().back().vsync;
        return recorder.stopRequests > 0;
    }));
    run(0.2);
    EXPECT_EQ(recorder.errors(), std::vector<int32_t>{PlaybackEngineClass::kErrorMovie});
    double worst = 0.0;
    const std::vector<int> frames = framesShown(decoded, &worst);
    ASSERT_GE(frames.size(), size_t(kFrames / 3)) << ::testing::PrintToString(frames);
    EXPECT_LT(frames.size(), size_t(kFrames));
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], int(i)) << ::testing::PrintToString(frames);
    const std::vector<ShownFrame> pictures = pictureFrames(decoded, &worst);
    const auto lastCameOn = std::find_if(pictures.begin(), pictures.end(),
                                         [&](const ShownFrame& shown) { return shown.index == frames.back(); });
    ASSERT_NE(lastCameOn, pictures.end());
    ASSERT_GE(errorVsync, lastCameOn->vsync);
    EXPECT_LT(double(errorVsync - lastCameOn->vsync) * 1001 / 60000, 1.0);
    EXPECT_EQ(engine->readFailure(),
              "frame " + std::to_string(frames.size()) + " lies past the end of the file: it was cut short");
    answerStopRequests();
}

// A box pulled out mid-play, with sound or without: the play stops with one alert, no box (4), never a refused
// block of sound, and the engine still closes.
class BoxPulledTest : public FaultTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(BoxPulledTest, ABoxPulledOutMidPlayStopsWithError4)
{
    const bool sound = GetParam();
    openEngine(makeMovie("pulled.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 486, "30000/1001",
                         kToneFrames, sound));
    playFromStart();
    ASSERT_TRUE(runUntil(2.0, [&] { return engine->isPlaying(); }));
    run(0.3);
    perform([this] { EXPECT_TRUE(machine().removeBox(0)); });
    ASSERT_TRUE(runUntil(5.0, [&] { return recorder.stopRequests > 0; }));
    // A second report would come meanwhile.
    run(1.0);
    EXPECT_EQ(recorder.errors(), std::vector<int32_t>{PlaybackEngineClass::kErrorHardware});
    answerStopRequests();
    EXPECT_FALSE(engine->isPlaying());
    closeEngine();
}

INSTANTIATE_TEST_SUITE_P(Sound, BoxPulledTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithSound" : "Silent";
                         });

class NoBoxTest : public EngineTest
{
protected:
    std::string boxes() const override { return "none"; }
};

TEST_F(NoBoxTest, WithoutABoxTheEngineIsNotMadeAndReports4)
{
    const std::string path = makeMovie("small.mov", "-c:v prores_ks", 320, 240, "25", 4, false);
    NSAutoreleasePool pool;
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(path));
    ASSERT_NE(element, nullptr);
    int32_t error = 0;
    const Machine::Time start = clock.now();
    EXPECT_EQ(PlaybackEngineClass::engineWithPlaylist(PlaylistClass::playlistWithElement(element), true, &error),
              nullptr);
    EXPECT_EQ(error, 4);
    EXPECT_GE(clock.now() - start, 3 * Machine::kNanosPerSecond / 2);
}

} // namespace
} // namespace EngineTest
