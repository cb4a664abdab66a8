// The shuttle worker on the virtual clock: the frames it shows, where it stops, its speed ladder and its stop.
#include "RecordingWindow.h"

#include "FastForwardClass.h"

#include <Machine/Clock.h>

#include <gtest/gtest.h>

namespace {

using Requests = std::vector<RecordingWindow::Request>;

// A window whose stop ends the run, as the player window's does.
class ShuttleWindow : public RecordingWindow {
public:
    // The base call comes first, so "stop" is in the list before anything the worker does in
    // answer to stop().
    void stopPlayback() override
    {
        RecordingWindow::stopPlayback();
        shuttle->stop();
    }
    // Not owned. It must be set before a run, since stopPlayback uses it without a check.
    FastForwardClass* shuttle = nullptr;
};

struct Shuttle : ::testing::Test {
    void SetUp() override
    {
        // Sleeps and step periods then pass on the virtual clock.
        Machine::Clock::get().useVirtualTime(true);
        worker = NSRef<FastForwardClass>::adopt(new FastForwardClass(&window));
        window.shuttle = worker;
        worker->setFrameRate(25);
        worker->setFrameCount(1000);
        // The engine's scrubs go into the same locked list as the window's reports, so the tests
        // can check the order of both.
        worker->setEngineScrub([this](int64_t frame) { window.record({"scrub", frame}); });
    }
    void TearDown() override
    {
        // The worker goes while virtual time is still on; only then does the clock return to real
        // time.
        worker = nullptr;
        Machine::Clock::get().useRealTime();
    }
    // Runs from `frame` at `speed` until the worker stops itself.
    Requests run(int64_t frame, int64_t speed)
    {
        worker->setSpeed(speed);
        worker->setCurrentFrame(frame);
        worker->start();
        // Polls for at most 10000 x 0.01 = 100 virtual seconds, so a worker that never stops fails
        // the test instead of hanging it.
        for (int i = 0; i < 10000 && worker->isPlaying(); ++i)
            NSThread::sleepForTimeInterval(0.01);
        Machine::Clock::get().waitUntilIdle();  // the end frame's scrub and report follow the stop
        return window.taken();
    }

    // Declared before the worker and so destroyed after it: the worker was given this window's
    // address.
    ShuttleWindow window;
    NSRef<FastForwardClass> worker;
};

TEST_F(Shuttle, RunsStopAtEitherEndOnTheEndFrame)
{
    // 995 + 8 = 1003 lies past the last frame, 999, so the stop is asked for and then 999 is
    // shown.
    EXPECT_EQ(run(995, 8), (Requests{{"scrub", 995}, {"current", 995}, {"stop", 0}, {"scrub", 999}, {"current", 999}}));
    // 3 - 2 = 1 is still a frame, but 1 - 2 = -1 is not, so the run ends on 0. Starting on 0 shows
    // it twice, as start and as end.
    EXPECT_EQ(run(3, -2), (Requests{{"scrub", 3}, {"current", 3}, {"scrub", 1}, {"current", 1}, {"stop", 0},
                                    {"scrub", 0}, {"current", 0}}));
    EXPECT_EQ(run(0, -1), (Requests{{"scrub", 0}, {"current", 0}, {"stop", 0}, {"scrub", 0}, {"current", 0}}));
}

TEST_F(Shuttle, EachStepComesOneFramePeriodAfterTheLast)
{
    Machine::Time before = Machine::Clock::get().now();
    run(990, 4);  // 990, 994, 998, then the end: three steps
    double seconds = double(Machine::Clock::get().now() - before) / double(Machine::kNanosPerSecond);
    // Three periods of 40 ms make 0.12 s. The upper bound leaves room for the 10 ms polling but
    // not for five periods.
    EXPECT_GE(seconds, 0.12);
    EXPECT_LT(seconds, 0.2);
    EXPECT_EQ(FastForwardClass::stepMicroseconds(25), 40000);
    // 1000000 / 29.97 is 33366.7; the fraction is dropped.
    EXPECT_EQ(FastForwardClass::stepMicroseconds(29.97), 33366);
}

TEST_F(Shuttle, StopEndsARunAndAStartRightAfterItRunsAgain)
{
    worker->stop();  // no run: at once
    worker->setSpeed(1);
    worker->setCurrentFrame(10);
    worker->start();
    NSThread::sleepForTimeInterval(0.1);
    worker->stop();
    EXPECT_TRUE(worker->hasStopped());
    Requests first = window.taken();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), (RecordingWindow::Request{"scrub", 10}));
    // The new run is not cut short by the earlier stop: it goes on through 997 and 998 to the end
    // frame.
    EXPECT_EQ(run(997, 1).back(), (RecordingWindow::Request{"current", 999}));
}

// The rungs are -8, -4, -2, -1, 1, 2, 4, 8. Steps pass from -1 to 1 without touching 0, the outer
// rungs hold, and 0 stays 0.
TEST(ShuttleSpeed, EachCallMovesOneRungAlongTheLadder)
{
    const struct {
        int64_t speed, increased, decreased;
    } ladder[] = {{-8, -4, -8}, {-4, -2, -8}, {-2, -1, -4}, {-1, 1, -2}, {1, 2, -1},
                  {2, 4, 1},    {4, 8, 2},    {8, 8, 4},    {0, 0, 0}};
    for (const auto& rung : ladder) {
        EXPECT_EQ(FastForwardClass::increasedSpeed(rung.speed), rung.increased) << rung.speed;
        EXPECT_EQ(FastForwardClass::decreasedSpeed(rung.speed), rung.decreased) << rung.speed;
    }
}

}  // namespace
