// The first frames of a play, with the delays a busy machine brings: the box's interrupts served late, its copies
// slow. Every frame shows once and in order, or, when it came too late, is dropped and reported.
#include "EngineFixture.h"

#include <IOKit/IOService.h>
#include <IOKit/IOWorkLoop.h>

#include <Emulator/Box.h>

namespace EngineTest {
namespace {

constexpr int kStartFrames = 30;
constexpr double kFieldSeconds = 1001.0 / 60000.0;

class PlayStartTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        path = makeMovie("frames.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 486, "30000/1001", kStartFrames,
                         true);
        decoded = decodeFrames(path, 720, 486);
        ASSERT_EQ(decoded.size(), size_t(kStartFrames));
        openEngine(path);
        perform([this] { engine->scrubAtFrame(0); });
        run(0.2);
        clearRecording();
    }

    // The video output driver's work loop held by this thread for `fields` fields of machine time: its interrupts
    // wait, as behind a busy processor.
    void holdTheDriver(double fields)
    {
        IOWorkLoop* workLoop = findService("com_velnor_kdt_VideoOutputDriver")->getWorkLoop();
        workLoop->closeGate();
        clock.advance(Machine::Time(fields * kFieldSeconds * double(Machine::kNanosPerSecond)));
        workLoop->openGate();
        clock.waitUntilIdle();
    }

    std::vector<int> shown()
    {
        double worst = 0.0;
        std::vector<int> frames = framesShown(decoded, &worst, false);
        EXPECT_EQ(worst, 0.0);
        return frames;
    }

    std::string path;
    std::vector<std::vector<uint8_t>> decoded;
};

// Frames from `from` on follow each other (wrapping at the movie's end) without a frame shown after a later one;
// the numbers skipped are returned.
std::vector<int> skippedFrames(const std::vector<int>& frames, size_t from)
{
    std::vector<int> skipped;
    for (size_t i = from + 1; i < frames.size(); ++i) {
        const int ahead = (frames[i] - frames[i - 1] + kStartFrames) % kStartFrames;
        EXPECT_LT(ahead, kStartFrames / 2) << frames[i] << " shown after " << frames[i - 1];
        for (int step = 1; step < ahead; ++step)
            skipped.push_back((frames[i - 1] + step) % kStartFrames);
    }
    return skipped;
}

// The box's interrupts served three fields late while the play starts: the start waits for them, every frame
// shows from the first on and nothing is reported.
TEST_F(PlayStartTest, ALateInterruptAtTheStartDelaysThePlay)
{
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(2.0, [&] { return engine->isPlaying(); }));
    holdTheDriver(3);
    run(0.8);
    const std::vector<int> frames = shown();
    ASSERT_GT(frames.size(), 20u);
    EXPECT_EQ(frames[0], 0);
    EXPECT_EQ(skippedFrames(frames, 0), std::vector<int>{}) << ::testing::PrintToString(frames);
    EXPECT_TRUE(recorder.errors().empty());
}

// Served late in the middle of the play, the interrupt finds a frame's first field due in the past: that frame is
// dropped, never shown after the next one, and the player hears of it (error 1, and a stop request).
TEST_F(PlayStartTest, AFrameWhoseFieldsPassedIsDroppedAndReported)
{
    perform([this] { engine->play(); });
    ASSERT_TRUE(runUntil(2.0, [&] { return engine->isPlaying(); }));
    run(0.3);
    holdTheDriver(3);
    run(0.3);
    const std::vector<int> frames = shown();
    EXPECT_EQ(skippedFrames(frames, 0).size(), 1u) << ::testing::PrintToString(frames);
    EXPECT_EQ(recorder.errors(), std::vector<int32_t>{PlaybackEngineClass::kErrorPreroll});
    EXPECT_GE(recorder.stopRequests, 1);
    EXPECT_TRUE(log.contains("dropped: its clock interrupt came after the vertical sync of its first field"));
}

}  // namespace
}  // namespace EngineTest
