// The scrub bar and the jog knob: what a click, a drag and the wheel ask of the window controller.
#include "RecordingWindow.h"
#include "ViewRendering.h"

#include "JogBarClass.h"
#include "ScrubingBarClass.h"

#include <gtest/gtest.h>

namespace {

using Requests = std::vector<RecordingWindow::Request>;

// 520 points wide: the inside of the bar runs from x 10 to 510, so with 501 frames a point is a frame.
struct ScrubBar : ::testing::Test {
    void SetUp() override
    {
        // The application and the virtual clock are set up before the bar is made, since views
        // need a shared application to exist.
        startHeadlessApplication();
        bar = NSRef<ScrubingBarClass>::adopt(new ScrubingBarClass(NSMakeRect(0, 0, 520, 24)));
        bar->setAppDelegatePtr(&window);
        bar->setFrameCount(501);
    }
    void range(int64_t in, int64_t out)
    {
        bar->setInPoint(in);
        bar->setOutPoint(out);
    }
    double middleY() const { return bar->insideRect().origin.y + 2; }

    // Members are destroyed in reverse order, so the window has to stay declared above the bar
    // that points to it.
    RecordingWindow window;
    NSRef<ScrubingBarClass> bar;
};

TEST_F(ScrubBar, MapsFramesToPointsAcrossTheInsideOfTheBar)
{
    // Setting 501 frames puts the out point on the last index, 500. Positions beyond either end
    // clamp: x 3 gives frame 0 and x 600 gives frame 500.
    EXPECT_EQ(bar->outPoint(), 500);
    EXPECT_DOUBLE_EQ(bar->xOfFrame(0), 10);
    EXPECT_DOUBLE_EQ(bar->xOfFrame(500), 510);
    EXPECT_DOUBLE_EQ(bar->frameAtX(3), 0);
    EXPECT_DOUBLE_EQ(bar->frameAtX(600), 500);
    bar->setFrameCount(1);  // nothing to spread: everything at the start, no division by zero
    EXPECT_DOUBLE_EQ(bar->xOfFrame(0), 10);
    EXPECT_DOUBLE_EQ(bar->frameAtX(300), 0);
}

TEST_F(ScrubBar, ClickOnTheBarMovesTheFrameAtOnceAndAClickOnACapOnRelease)
{
    range(100, 400);
    bar->mouseDown(mouseEvent(NSLeftMouseDown, 260.4, middleY()));
    bar->mouseUp(mouseEvent(NSLeftMouseUp, 260.4, middleY()));
    // The 10-point margin comes off first: 260.4 - 10 = 250.4, which becomes frame 250. The
    // release adds no second request.
    EXPECT_EQ(window.requests, (Requests{{"scrub", 250}}));

    window.requests.clear();
    // A press on a cap may be the start of a drag, so nothing is asked for until the release shows
    // that it was a click: 113 - 10 = 103.
    bar->mouseDown(mouseEvent(NSLeftMouseDown, 113, middleY()));  // inside the in-point cap (110 to 116)
    EXPECT_TRUE(window.requests.empty());
    bar->mouseUp(mouseEvent(NSLeftMouseUp, 113, middleY()));
    EXPECT_EQ(window.requests, (Requests{{"scrub", 103}}));
}

TEST_F(ScrubBar, DraggingACapAsksForThatPoint)
{
    range(100, 400);
    bar->mouseDown(mouseEvent(NSLeftMouseDown, 408, middleY()));  // the out-point cap, 405 to 411
    bar->mouseDragged(mouseEvent(NSLeftMouseDragged, 300, middleY()));
    bar->mouseUp(mouseEvent(NSLeftMouseUp, 300, middleY()));
    // The point follows the pointer itself and not the distance dragged: 300 - 10 = 290, whereas
    // moving 400 by -108 would give 292.
    EXPECT_EQ(window.requests, (Requests{{"out", 290}}));
}

TEST_F(ScrubBar, DraggingTheRangeKeepsItsLengthAtBothEnds)
{
    const struct {
        int64_t in, out;
        double delta;
        // In the first case 10 - 30 would be -20, so the in point stops at 0 and the out point
        // keeps its distance of 90. In the second, 480 + 50 passes the last frame, so the out
        // point stops at 500 and the in point at 500 - 80 = 420.
        Requests expected;
    } cases[] = {
        {10, 100, -30, {{"in", 0}, {"out", 90}}},
        {400, 480, 50, {{"in", 420}, {"out", 500}}},
        {200, 300, 20, {{"in", 220}, {"out", 320}}},
    };
    for (const auto& c : cases) {
        window.requests.clear();
        range(c.in, c.out);
        // The handle is read again after each range() call, so that the press lands on it where
        // this case has put it.
        NSRect handle = bar->handleRect();
        double x = handle.origin.x + handle.size.width / 2, y = handle.origin.y + 1;
        bar->mouseDown(mouseEvent(NSLeftMouseDown, x, y));
        bar->mouseDragged(mouseEvent(NSLeftMouseDragged, x + c.delta, y));
        bar->mouseUp(mouseEvent(NSLeftMouseUp, x + c.delta, y));
        EXPECT_EQ(window.requests, c.expected) << c.in << " by " << c.delta;
    }
}

TEST_F(ScrubBar, HandleHoverSwapsItsImageAndTheWheelStepsOneFrame)
{
    range(100, 400);
    NSRect handle = bar->handleRect();
    // The resting colour has to be rendered before the mouse moves, because the hover changes what
    // later renderings show.
    uint32_t off = colourAt(renderView(bar), handle.origin.x + 2, handle.origin.y + 1);
    bar->mouseMoved(mouseEvent(NSMouseMoved, handle.origin.x + 2, handle.origin.y + 1));
    EXPECT_TRUE(bar->hoverOnHandle());
    EXPECT_EQ(off, 0x9090b0u);
    EXPECT_EQ(colourAt(renderView(bar), handle.origin.x + 2, handle.origin.y + 1), 0xe0e0ffu);

    // The size of the delta plays no part: 3.0 gives one step back, and both 0.0 and -0.2 give one
    // step forward.
    for (double delta : {3.0, 0.0, -0.2})
        bar->scrollWheel(wheelEvent(delta));
    EXPECT_EQ(window.requests, (Requests{{"prev", 0}, {"next", 0}, {"next", 0}}));
}

struct Jog : ::testing::Test {
    void SetUp() override
    {
        startHeadlessApplication();
        jog = NSRef<JogBarClass>::adopt(new JogBarClass(NSMakeRect(0, 0, 100, 100)));
        jog->setAppDelegatePtr(&window);
    }
    RecordingWindow window;
    NSRef<JogBarClass> jog;
};

TEST_F(Jog, DragStepsByTheLargerDistanceAndTurnsTheKnob)
{
    jog->mouseDown(mouseEvent(NSLeftMouseDown, 50, 50));
    // Each distance is measured from the previous event and not from the press: (60,53) to (63,43)
    // is 3 and -10, so the step is -10.
    jog->mouseDragged(mouseEvent(NSLeftMouseDragged, 60, 53));  // 10 right, 3 up
    EXPECT_FLOAT_EQ(jog->angle(), -10);
    jog->mouseDragged(mouseEvent(NSLeftMouseDragged, 63, 43));  // 3 right, 10 down
    jog->mouseDragged(mouseEvent(NSLeftMouseDragged, 58, 38));  // 5 left, 5 down: the vertical distance
    jog->mouseUp(mouseEvent(NSLeftMouseUp, 58, 38));
    EXPECT_EQ(window.requests, (Requests{{"step", 10}, {"step", -10}, {"step", -5}}));
    // The knob turns against the sum of the steps: -10 + 10 + 5 = 5.
    EXPECT_FLOAT_EQ(jog->angle(), 5);
}

TEST_F(Jog, WheelStepsOneFrameEitherWayAndIgnoresAHorizontalScroll)
{
    jog->scrollWheel(wheelEvent(-1));
    // A zero vertical delta leaves no request behind here, unlike on the scrub bar, and a delta of
    // 4 is still one step.
    jog->scrollWheel(wheelEvent(0));
    jog->scrollWheel(wheelEvent(4));
    jog->scrollWheel(wheelEvent(4));
    EXPECT_EQ(window.requests, (Requests{{"prev", 0}, {"next", 0}, {"next", 0}}));
    EXPECT_FLOAT_EQ(jog->angle(), -2);
}

}  // namespace
