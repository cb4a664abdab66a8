// The engine playing FFmpeg's movies out of the emulated box, checked at the box's outputs.
#include "EngineFixture.h"

#include <Emulator/Box.h>
#include <IOKitLib/TestHooks.h>
#include <VideoOutputDriver/VideoOutputUserClientTypes.h>

#include <algorithm>
#include <cmath>

namespace EngineTest {
namespace {

constexpr int kFrames = 15;
constexpr double kFieldSeconds = 1001.0 / 60000.0;

// From the first frame after `start` on, each shown frame follows the one before (wrapping at `count`).
::testing::AssertionResult consecutive(const std::vector<int>& frames, int start, int count, size_t atLeast)
{
    size_t first = 0;
    while (first < frames.size() && frames[first] == start)
        ++first;
    if (frames.size() - first < atLeast)
        return ::testing::AssertionFailure() << "only " << frames.size() - first << " frames after " << start;
    int expected = (start + 1) % count;
    for (size_t i = first; i < frames.size(); ++i, expected = (expected + 1) % count) {
        if (frames[i] != expected)
            return ::testing::AssertionFailure() << "frame " << i << " showed " << frames[i] << ", not " << expected;
    }
    return ::testing::AssertionSuccess();
}

// Each channel carries its own tone and none of the others'.
void expectTonesOnTheirChannels(const std::vector<int>& tones)
{
    ASSERT_EQ(tones.size(), 16u);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(tones[size_t(channel)], channel) << "channel " << channel;
}

TEST_F(EngineTest, TwoVuyPlaysEveryFrameExactlyWithItsTonesAndLoopsWithoutAGap)
{
    const std::string path =
        makeMovie("2vuy.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 486, "30000/1001", kFrames, true);
    const auto decoded = decodeFrames(path, 720, 486);
    ASSERT_EQ(decoded.size(), size_t(kFrames));
    openEngine(path);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.2);
    // The play is counted on its own: the scrub's frame shows for as long as the play takes to start.
    clearRecording();
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(4.0, [&] { return pictureFields() > 2 * (kFrames * 2 + 6); }));
    EXPECT_TRUE(recorder.errors().empty());
    EXPECT_EQ(recorder.stopRequests, 0);
    double worst = 0.0;
    const std::vector<int> frames = framesShown(decoded, &worst);
    EXPECT_TRUE(consecutive(frames, 0, kFrames, kFrames * 2)) << ::testing::PrintToString(frames);
    EXPECT_EQ(worst, 0.0);
    expectTonesOnTheirChannels(tonesByChannel());
    EXPECT_GT(recorder.vuMeterUpdates, 0);
    EXPECT_EQ(recorder.setupWidth, 720u);
}

class TransportTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        path = makeMovie("frames.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 486, "30000/1001",
                         kFrames, true);
        decoded = decodeFrames(path, 720, 486);
        ASSERT_EQ(decoded.size(), size_t(kFrames));
        openEngine(path);
    }

    // Scrubs to the first frame, then plays from it until the box has started; the recording holds the play only.
    bool startPlayAtTheFirstFrame()
    {
        perform([this] { engine->scrubAtFrame(0); });
        run(0.2);
        clearRecording();
        perform([this] { engine->play(); });
        return runUntil(2.0, [&] { return engine->isPlaying(); });
    }

    std::vector<int> shown(bool played = true)
    {
        double worst = 0.0;
        std::vector<int> frames = framesShown(decoded, &worst, played);
        EXPECT_EQ(worst, 0.0);
        return frames;
    }

    std::string path;
    std::vector<std::vector<uint8_t>> decoded;
};

// Each scrub puts its frame out, after a stop too; requests that come faster than frames decode end on the last.
TEST_F(TransportTest, ScrubPutsTheAskedFrameOut)
{
    for (int frame : {7, 3, 3, 12}) {
        perform([&] { engine->scrubAtFrame(frame); });
        run(0.2);
        const std::vector<int> frames = shown(false);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), frame);
    }
    perform([this] {
        for (int frame = 0; frame < 10; ++frame)
            engine->scrubAtFrame(frame);
    });
    run(0.3);
    EXPECT_EQ(shown(false).back(), 9);

    perform([this] { engine->play(); });
    run(0.5);
    perform([this] {
        engine->stop();
        engine->scrubAtFrame(4);
    });
    run(0.3);
    EXPECT_EQ(shown(false).back(), 4);
    EXPECT_TRUE(recorder.errors().empty());
}

// Play pressed while the frame a click on the bar asked for is still on its way: the scrub ends first, and the play
// goes on from its frame, prerolled.
TEST_F(TransportTest, APlayRightAfterAScrubGoesOnFromTheScrubbedFrame)
{
    perform([this] { engine->scrubAtFrame(0); });
    run(0.2);
    clearRecording();
    perform([this] {
        engine->scrubAtFrame(9);
        engine->play();
    });
    ASSERT_TRUE(runUntil(2.0, [&] { return engine->isPlaying(); }));
    run(0.3);
    EXPECT_TRUE(recorder.errors().empty());
    // The box shows the first frame until the scrub's reaches it.
    std::vector<int> frames = shown(false);
    frames.erase(frames.begin(), std::find_if(frames.begin(), frames.end(), [](int frame) { return frame != 0; }));
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), 9) << ::testing::PrintToString(frames);
    EXPECT_TRUE(consecutive(frames, 9, kFrames, 4)) << ::testing::PrintToString(frames);
}

// The box given back and taken again (its window stopped being main and is main again) shows the window's frame
// again, though that frame was the last one scrubbed to.
TEST_F(TransportTest, TheBoxTakenBackShowsTheFrameOnShowAgain)
{
    perform([this] { engine->scrubAtFrame(5); });
    run(0.2);
    perform([this] { engine->resignHardwareControl(); });
    run(0.2);
    clearRecording();
    perform([this] {
        EXPECT_EQ(engine->takeHardwareControl(), 0);
        engine->scrubAtFrame(5);
    });
    run(0.3);
    // Setting the box's display mode again blanks its output for a few fields: only the end is compared.
    double worst = 0.0;
    const std::vector<int> frames = framesShown(decoded, &worst, false);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), 5) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty()) << ::testing::PrintToString(recorder.errors());
}

// A grab while scrubbing gives the frame on show at once; while playing, the next frame decoded; before any
// frame was shown, none at once.
TEST_F(TransportTest, FrameGrabs)
{
    perform([this] { engine->queueFrameGrabImage(); });
    EXPECT_EQ(recorder.frameGrabs, 1);
    EXPECT_EQ(recorder.frameGrabWidth, 0);
    recorder.frameGrabs = 0;
    perform([this] { engine->scrubAtFrame(6); });
    run(0.1);
    perform([this] { engine->queueFrameGrabImage(); });
    EXPECT_EQ(recorder.frameGrabs, 1);
    EXPECT_EQ(recorder.frameGrabWidth, 720);
    perform([this] { engine->play(); });
    run(0.2);
    perform([this] { engine->queueFrameGrabImage(); });
    EXPECT_TRUE(runUntil(1.0, [&] { return recorder.frameGrabs == 2; }));
    EXPECT_TRUE(recorder.errors().empty()) << ::testing::PrintToString(recorder.errors());
}

// Muting silences the box from the next block on; the volume comes back with a ramp.
TEST_F(TransportTest, MasterVolumeZeroSilencesTheNextBlocks)
{
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    perform([this] { engine->play(); });
    run(0.5);
    EXPECT_FALSE(tonesByChannel().empty());
    perform([this] { engine->setMasterVolume(0.0); });
    run(0.3);
    clearRecording();
    run(0.3);
    const std::vector<int32_t> silent = playedSamples();
    ASSERT_FALSE(silent.empty());
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int32_t sample) { return sample == 0; }));
    perform([this] { engine->setMasterVolume(1.0); });
    run(0.3);
    clearRecording();
    run(0.3);
    expectTonesOnTheirChannels(tonesByChannel());
}

// From the in point to the out point and round again without a gap.
TEST_F(TransportTest, InToOutWrapsWithoutAGap)
{
    playlist->getMovieByIndex(0)->setInPoint(4);
    playlist->getMovieByIndex(0)->setOutPoint(9);
    perform([this] { engine->scrubAtFrame(4); });
    run(0.1);
    clearRecording();
    perform([this] { engine->playFromInPointToOutPoint(); });
    ASSERT_TRUE(runUntil(3.0, [&] { return pictureFields() > 2 * 20; }));
    std::vector<int> frames = shown();
    ASSERT_GE(frames.size(), 12u);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], frames[i - 1] == 9 ? 4 : frames[i - 1] + 1) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty());
}

// The frames shown follow each other (wrapping at the movie's end) without one shown after a later one; the numbers
// skipped are returned.
std::vector<int> skippedFrames(const std::vector<int>& frames)
{
    std::vector<int> skipped;
    for (size_t i = 1; i < frames.size(); ++i) {
        const int ahead = (frames[i] - frames[i - 1] + kFrames) % kFrames;
        EXPECT_LT(ahead, kFrames / 2) << frames[i] << " shown after " << frames[i - 1];
        for (int step = 1; step < ahead; ++step)
            skipped.push_back((frames[i - 1] + step) % kFrames);
    }
    return skipped;
}

// The box's interrupts served three fields late while the play starts: the start waits for them, every frame
// shows from the first on and nothing is reported.
TEST_F(TransportTest, ALateInterruptAtTheStartDelaysThePlay)
{
    ASSERT_TRUE(startPlayAtTheFirstFrame());
    holdTheDriver(3 * kFieldSeconds);
    run(0.8);
    const std::vector<int> frames = shown(false);
    ASSERT_GT(frames.size(), 20u);
    EXPECT_EQ(frames[0], 0);
    EXPECT_EQ(skippedFrames(frames), std::vector<int>{}) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty());
}

// Served late in the middle of the play, the interrupt finds a frame's first field due in the past: that frame is
// dropped, never shown after the next one, and the player hears of it (error 1, and a stop request).
TEST_F(TransportTest, AFrameWhoseFieldsPassedIsDroppedAndReported)
{
    ASSERT_TRUE(startPlayAtTheFirstFrame());
    run(0.3);
    holdTheDriver(3 * kFieldSeconds);
    run(0.3);
    const std::vector<int> frames = shown(false);
    EXPECT_EQ(skippedFrames(frames).size(), 1u) << ::testing::PrintToString(frames);
    EXPECT_EQ(recorder.errors(), std::vector<int32_t>{PlaybackEngineClass::kErrorPreroll});
    EXPECT_GE(recorder.stopRequests, 1);
    EXPECT_TRUE(log.contains("dropped: its clock interrupt came after the vertical sync of its first field"));
}

// Copies to the box slowed for a moment mid-play (the feeders waiting meanwhile for room in the box's queues): the
// frames come to the box after their syncs, the output shows the one before again, and the player hears of it
// (error 1, and a stop request) rather than playing on.
TEST_F(TransportTest, FramesLateAtTheBoxAreReported)
{
    ASSERT_TRUE(startPlayAtTheFirstFrame());
    run(0.3);
    // Half what a frame period's picture and sound need.
    box().setFaults({.gpDmaBytesPerSecond = 12'000'000});
    run(0.4);
    box().setFaults({});
    run(0.3);
    double worst = 0.0;
    const std::vector<int> frames = framesShown(decoded, &worst, false);
    EXPECT_GT(pictureFields(), 2 * frames.size() + 2) << "no frame was shown longer: nothing came late";
    // Each feeder that hears of it says so; the window puts one alert up.
    const std::vector<int32_t> errors = recorder.errors();
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(std::count(errors.begin(), errors.end(), PlaybackEngineClass::kErrorPreroll), ptrdiff_t(errors.size()))
        << ::testing::PrintToString(errors);
    EXPECT_GE(recorder.stopRequests, 1);
}

// A call held on its way to the box until the test lets it go. The caller waits as the machine's threads wait, so
// that machine time moves on meanwhile.
class HeldCall
{
public:
    void hold()
    {
        m_condition->lock();
        m_entered = true;
        while (!m_released)
            m_condition->wait();
        m_condition->unlock();
    }
    bool entered()
    {
        m_condition->lock();
        const bool entered = m_entered;
        m_condition->unlock();
        return entered;
    }
    void release()
    {
        m_condition->lock();
        m_released = true;
        m_condition->broadcast();
        m_condition->unlock();
    }

private:
    NSRef<NSCondition> m_condition = NSRef<NSCondition>::adopt(new NSCondition);
    bool m_entered = false;
    bool m_released = false;
};

// The play request held on its way to the box, or the copies of the play's first frames and sound held on the
// board, for 1, 2 and 4 frame periods after the start it asked for, as on a busy computer: the play starts from its
// first frame and shows every frame in order, with nothing reported.
TEST_F(TransportTest, APlayWhoseRequestOrFirstCopiesComeLateStartsWhole)
{
    perform([this] { engine->scrubAtFrame(0); });
    run(0.2);
    for (const bool requestLate : {true, false}) {
        for (const int periods : {1, 2, 4}) {
            SCOPED_TRACE(std::string(requestLate ? "request" : "copies") + " late by " + std::to_string(periods));
            clearRecording();
            auto call = std::make_shared<HeldCall>();
            auto letGo = [&] {
                IOKitTestHoldSelector("com_velnor_kdt_VideoOutputDriver", kVideoOutputPlayAtSDK, {});
                call->release();
                box().setFaults({});
            };
            if (requestLate)
                IOKitTestHoldSelector("com_velnor_kdt_VideoOutputDriver", kVideoOutputPlayAtSDK,
                                      [call] { call->hold(); });
            else
                box().setFaults({.gpDmaNeverDone = true});
            perform([this] { engine->play(); });
            const bool held = runUntil(3.0, [&] { return requestLate ? call->entered() : engine->isPlaying(); });
            run(periods * 2 * kFieldSeconds);
            letGo();
            ASSERT_TRUE(held);
            run(1.2);
            // Each play goes on from the frame the one before stopped on.
            const std::vector<int> frames = shown(false);
            ASSERT_FALSE(frames.empty());
            EXPECT_TRUE(consecutive(frames, frames[0], kFrames, 30)) << ::testing::PrintToString(frames);
            EXPECT_TRUE(recorder.errors().empty()) << ::testing::PrintToString(recorder.errors());
            perform([this] { engine->stop(); });
            handledStopRequests = recorder.stopRequests;
        }
    }
}

// Stops mid-play at several moments of the frames' cadence, each answered as the window does (a scrub to the frame
// the stop names), then a play again: the box shows every frame once and in order, none skipped and none older than
// one it showed, and the frame each stop names is the one the box ended on.
TEST_F(TransportTest, AStopEndsOnTheBoxsLastFrameAndThePlayGoesOnFromTheNext)
{
    ASSERT_TRUE(startPlayAtTheFirstFrame());
    for (const double playing : {0.31, 0.36, 0.42}) {
        run(playing);
        int64_t onBox = -1;
        perform([&] {
            engine->stop();
            onBox = engine->lastFrameOnBox();
        });
        const std::vector<int> before = shown(false);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(onBox, before.back()) << ::testing::PrintToString(before);
        perform([&] { engine->scrubAtFrame(std::max<int64_t>(onBox, 0)); });
        run(0.2);
        perform([this] { engine->play(); });
        ASSERT_TRUE(runUntil(2.0, [&] { return engine->isPlaying(); }));
    }
    run(0.3);
    const std::vector<int> frames = shown(false);
    EXPECT_TRUE(consecutive(frames, 0, kFrames, 40)) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty()) << ::testing::PrintToString(recorder.errors());
}

// Without looping the movie plays to its end, and the feeder asks the window to stop.
TEST_F(TransportTest, TheEndOfAMovieWithoutLoopingAsksForAStop)
{
    engine->setIsLoopingEnabled(false);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(3.0, [&] { return recorder.stopRequests > 0; }));
    const std::vector<int> frames = shown();
    EXPECT_TRUE(consecutive(frames, 0, kFrames, kFrames - 1)) << ::testing::PrintToString(frames);
    EXPECT_EQ(frames.back(), kFrames - 1);
    answerStopRequests();
    EXPECT_TRUE(recorder.errors().empty());
}

struct CodecCase
{
    const char* name;
    const char* arguments;
    int width;
    int height;
    const char* rate;
    double closeness; // largest mean difference per byte from FFmpeg's decode
};

class CodecTest : public EngineTest, public ::testing::WithParamInterface<CodecCase>
{
};

// Each codec, at the box's HD sizes and rates, puts the scrubbed first frame out (decoders that reorder frames
// included), then plays across the end of the movie: looping, every frame once and in order with its tones, pass
// after pass; without looping, to the last frame and a stop request. The reordering codecs keep one key frame for
// the whole movie, so its last frames come only out of the decoder's drain.
TEST_P(CodecTest, PlaysEveryFrameAcrossTheEndOfTheMovieWithItsTones)
{
    const CodecCase& c = GetParam();
    constexpr int kCodecFrames = 12;
    const std::string path = makeMovie(std::string(c.name) + ".mov", c.arguments, c.width, c.height, c.rate,
                                       kCodecFrames, true);
    const auto decoded = decodeFrames(path, c.width, c.height);
    ASSERT_EQ(decoded.size(), size_t(kCodecFrames));
    openEngine(path);
    perform([this] { engine->scrubAtFrame(0); });
    run(0.1);
    EXPECT_GT(pictureFields(), 0u) << "the first frame did not reach the box";
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(4.0, [&] { return pictureFields() > 4 * (2 * kCodecFrames + 4); }));
    EXPECT_TRUE(recorder.errors().empty());
    double worst = 0.0;
    const std::vector<int> looped = framesShown(decoded, &worst);
    EXPECT_TRUE(consecutive(looped, 0, kCodecFrames, 2 * kCodecFrames)) << ::testing::PrintToString(looped);
    EXPECT_LE(worst, c.closeness);
    expectTonesOnTheirChannels(tonesByChannel());

    perform([this] { engine->stop(); });
    engine->setIsLoopingEnabled(false);
    perform([this] { engine->scrubAtFrame(kCodecFrames - 5); });
    run(0.1);
    clearRecording();
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(3.0, [&] { return recorder.stopRequests > 0; }));
    const std::vector<int> ending = framesShown(decoded, &worst);
    EXPECT_TRUE(consecutive(ending, kCodecFrames - 5, kCodecFrames, 4)) << ::testing::PrintToString(ending);
    ASSERT_FALSE(ending.empty());
    EXPECT_EQ(ending.back(), kCodecFrames - 1);
    answerStopRequests();
    EXPECT_TRUE(recorder.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecTest,
    ::testing::Values(
        CodecCase{"v210", "-c:v v210", 720, 486, "30000/1001", 1.0},
        CodecCase{"TwoVuy1080i", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 1920, 1080, "30000/1001", 1.0},
        CodecCase{"ProRes1080i", "-c:v prores_ks -profile:v 2 -flags +ildct+ilme -vf setfield=tff", 1920, 1080,
                  "30000/1001", 1.5},
        CodecCase{"DNxHD1080i", "-c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -vf setfield=tff", 1920, 1080,
                  "30000/1001", 1.5},
        CodecCase{"DNxHR720p", "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p", 1280, 720, "60000/1001", 1.5},
        CodecCase{"H264", "-c:v libx264 -pix_fmt yuv420p -preset ultrafast", 1280, 720, "60000/1001", 3.0},
        CodecCase{"H264BFrames1080i", "-c:v libx264 -pix_fmt yuv420p -preset veryfast -bf 3", 1920, 1080,
                  "30000/1001", 3.0},
        CodecCase{"H264BFrames720p", "-c:v libx264 -pix_fmt yuv420p -preset veryfast -bf 3", 1280, 720,
                  "60000/1001", 3.0},
        CodecCase{"HevcBFrames1080i",
                  "-c:v libx265 -pix_fmt yuv422p -tag:v hvc1 -x265-params log-level=error:bframes=3", 1920, 1080,
                  "30000/1001", 3.0},
        CodecCase{"HevcBFrames720p",
                  "-c:v libx265 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error:bframes=3", 1280, 720,
                  "60000/1001", 3.0},
        CodecCase{"Mpeg2LongGop1080i", "-c:v mpeg2video -g 15 -bf 2 -pix_fmt yuv422p -q:v 2", 1920, 1080,
                  "30000/1001", 3.0},
        CodecCase{"Mpeg2IntraPal", "-c:v mpeg2video -g 1 -pix_fmt yuv422p -q:v 2", 720, 576, "25", 1.5}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace EngineTest
