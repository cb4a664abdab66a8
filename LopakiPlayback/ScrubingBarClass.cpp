// The window's position bar: the whole movie, the in-to-out range with its caps and grab handle, the cursor.
#include "ScrubingBarClass.h"

#include <AppKit/NSCursor.h>

#include <algorithm>

namespace {
// Draws a movie's position bar and turns mouse and wheel input into requests to the controller.
// xOfFrame and frameAtX convert between frames and points, and drawing and hit testing share the
// rectangles built on them. A press picks a scrub mode that the drags follow until release. Input
// does not move the stored frames: the controller is asked, and the bar changes when its setters
// are called. Without a controller, the input handlers send nothing.
constexpr NSTrackingAreaOptions kTracking = NSTrackingMouseMoved | NSTrackingActiveInKeyWindow;

NSImage* bundleImage(const char* name)
{
    return NSImage::imageNamed(NSString::string(name));
}

// A missing image counts as zero-sized, so the geometry can still be computed without it.
NSSize sizeOf(const NSImage* image)
{
    return image ? image->size() : NSZeroSize;
}
}  // namespace

ScrubingBarClass::ScrubingBarClass(NSRect frame) : NSView(frame)
{
    m_backgroundImagePtr = bundleImage("ScrubBarBackground");
    m_cursorImagePtr = bundleImage("ScrubBarCursor");
    m_leftImagePtr = bundleImage("ScrubBarLeft");
    m_midImagePtr = bundleImage("ScrubBarMiddle");
    m_rightImagePtr = bundleImage("ScrubBarRight");
    m_handleOnPtr = bundleImage("ScrubGrabOn");
    m_handleOffPtr = bundleImage("ScrubGrabOff");
    replaceTrackingArea(NSMakeRect(0, 0, frame.size.width, frame.size.height));
}

// The old area is removed first; otherwise the view would keep both and go on tracking the
// outdated rectangle.
void ScrubingBarClass::replaceTrackingArea(NSRect rect)
{
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = NSRef<NSTrackingArea>::adopt(new NSTrackingArea(rect, kTracking, this));
    addTrackingArea(m_trackingArea);
}

void ScrubingBarClass::updateTrackingAreas()
{
    replaceTrackingArea(bounds());
}

// The in point and current frame keep their values, and no redraw is requested, unlike in the
// other three setters.
void ScrubingBarClass::setFrameCount(int64_t count)
{
    m_frameCount = count;
    m_outPoint = count - 1;
}

void ScrubingBarClass::setCurrentFrame(int64_t frame)
{
    m_currentFrame = frame;
    setNeedsDisplay(true);
}

void ScrubingBarClass::setInPoint(int64_t frame)
{
    m_inPoint = frame;
    setNeedsDisplay(true);
}

void ScrubingBarClass::setOutPoint(int64_t frame)
{
    m_outPoint = frame;
    setNeedsDisplay(true);
}

NSRect ScrubingBarClass::backgroundRect() const
{
    NSRect b = bounds();
    return NSMakeRect(b.origin.x, b.origin.y + 2, b.size.width, b.size.height - 4);
}

// The usable span stops 10 points short of each end: a bar 420 points wide has 400 points for
// frames, starting at 10. The height follows the left cap's image and is centred in the
// background.
NSRect ScrubingBarClass::insideRect() const
{
    NSRect background = backgroundRect();
    double leftHeight = sizeOf(m_leftImagePtr).height;
    return NSMakeRect(background.origin.x + 10, background.origin.y + (background.size.height - leftHeight + 1) / 2,
                      background.size.width - 20, leftHeight - 1);
}

// A movie of one frame has no span to spread over the bar: everything sits at its start.
double ScrubingBarClass::xOfFrame(int64_t frame) const
{
    NSRect inside = insideRect();
    if (m_frameCount < 2)
        return inside.origin.x;
    // Dividing by the count less one puts the last frame on the right edge. With 101 frames over
    // 400 points starting at 10, frame 25 lies at 10 + 400 * 25 / 100 = 110.
    return inside.origin.x + inside.size.width * double(frame) / double(m_frameCount - 1);
}

// Inverse of xOfFrame, with the fraction kept: with 101 frames over 400 points from 10, x 111
// gives 25.25, which callers cut to 25. Positions beyond either end give the first or last frame.
double ScrubingBarClass::frameAtX(double x) const
{
    NSRect inside = insideRect();
    if (m_frameCount < 2 || inside.size.width <= 0)
        return 0;
    double frame = (x - inside.origin.x) * double(m_frameCount - 1) / inside.size.width;
    return std::clamp(frame, 0.0, double(m_frameCount - 1));
}

// The in cap grows rightwards from its frame and the out cap leftwards from its own, so both lie
// within the range and can overlap when it is short.
NSRect ScrubingBarClass::inCapRect() const
{
    NSRect inside = insideRect();
    return NSMakeRect(xOfFrame(m_inPoint), inside.origin.y, sizeOf(m_leftImagePtr).width, inside.size.height);
}

NSRect ScrubingBarClass::outCapRect() const
{
    NSRect inside = insideRect();
    double width = sizeOf(m_rightImagePtr).width;
    return NSMakeRect(xOfFrame(m_outPoint) + 1 - width, inside.origin.y, width, inside.size.height);
}

NSRect ScrubingBarClass::handleRect() const
{
    NSRect inside = insideRect();
    double xIn = xOfFrame(m_inPoint), xOut = xOfFrame(m_outPoint);
    // The handle shrinks with a short range, down to 1 point when the in and out points coincide.
    double width = std::min(xOut + 1 - xIn, sizeOf(m_handleOnPtr).width);
    double centre = (xIn + xOut + 1) / 2;
    return NSMakeRect(centre - width / 2, inside.origin.y + 4 + 1, width, inside.size.height - 8);
}

double ScrubingBarClass::pointerX(NSEvent* event) const
{
    return convertPointFromView(event->locationInWindow(), nullptr).x;
}

void ScrubingBarClass::mouseMoved(NSEvent* event)
{
    bool over = NSPointInRect(convertPointFromView(event->locationInWindow(), nullptr), handleRect());
    // Redraws only when the pointer crosses the handle's edge, not on each move.
    if (over != m_hoverOnHandle) {
        m_hoverOnHandle = over;
        setNeedsDisplay(true);
    }
}

void ScrubingBarClass::mouseDown(NSEvent* event)
{
    NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    m_scrubPosOnMouseUp = float(frameAtX(p.x));
    m_lastDragX = p.x;
    // The caps are tested by x alone, at whatever height the press falls, while the handle test
    // also looks at y. The in cap comes first, so it wins where the caps overlap.
    auto strictlyInside = [&](NSRect r) { return p.x > r.origin.x && p.x < r.origin.x + r.size.width; };
    if (strictlyInside(inCapRect()))
        m_scrubMode = kScrubIn;
    else if (strictlyInside(outCapRect()))
        m_scrubMode = kScrubOut;
    else if (NSPointInRect(p, handleRect()))
        m_scrubMode = kScrubRange;
    else
        m_scrubMode = kScrubCurrent;
    // Only a press on the open bar moves the current frame at once. On a cap or the handle it may
    // be the start of a drag, so the decision waits for mouseUp.
    m_didScrubOnMouseDown = m_scrubMode == kScrubCurrent;
    if (m_didScrubOnMouseDown && m_appDelegatePtr)
        m_appDelegatePtr->scrubAtFrame(int64_t(frameAtX(p.x)));
    m_didDrag = false;
    // Hide and unhide calls must balance; mouseUp makes the matching one.
    NSCursor::hide();
}

// Moves both points together and keeps their distance, stopping at the movie's ends. From 10 to
// 30, a delta of -15 gives 0 to 20; in a 100-frame movie, 70 to 90 moved by 15 gives 79 to 99. The
// caller has already checked the controller for null.
void ScrubingBarClass::dragRange(double delta)
{
    int64_t length = m_outPoint - m_inPoint;
    int64_t newIn = m_inPoint + int64_t(delta), newOut;
    if (newIn < 0) {
        newIn = 0;
        newOut = length;
    } else {
        newOut = m_outPoint + int64_t(delta);
        if (newOut >= m_frameCount) {
            newOut = m_frameCount - 1;
            newIn = newOut - length;
        }
    }
    m_appDelegatePtr->setInPointFrame(newIn);
    m_appDelegatePtr->setOutPointFrame(newOut);
}

void ScrubingBarClass::mouseDragged(NSEvent* event)
{
    double x = pointerX(event);
    double delta = x - m_lastDragX;  // one frame per point
    // Kept for the next event, so each delta covers just the movement since the last one.
    m_lastDragX = x;
    m_didDrag = true;
    if (!m_appDelegatePtr)
        return;
    int64_t frame = int64_t(frameAtX(x));
    switch (m_scrubMode) {
    case kScrubRange: dragRange(delta); break;
    case kScrubIn: m_appDelegatePtr->setInPointFrame(frame); break;
    case kScrubOut: m_appDelegatePtr->setOutPointFrame(frame); break;
    default: m_appDelegatePtr->scrubAtFrame(frame); break;
    }
}

void ScrubingBarClass::mouseUp(NSEvent*)
{
    NSCursor::unhide();
    // A click on a cap or the handle without a drag moves the current frame on release.
    if (!m_didScrubOnMouseDown && !m_didDrag && m_appDelegatePtr)
        m_appDelegatePtr->scrubAtFrame(int64_t(m_scrubPosOnMouseUp));
    m_scrubMode = kScrubCurrent;
    m_didScrubOnMouseDown = m_didDrag = true;
}

void ScrubingBarClass::scrollWheel(NSEvent* event)
{
    if (!m_appDelegatePtr)
        return;
    if (event->deltaY() > 0)
        m_appDelegatePtr->gotoPrevButtonPressed(event);
    else
        m_appDelegatePtr->gotoNextButtonPressed(event);
}

// Painted from back to front: background, range, handle, then the cursor, which stays visible over
// the rest.
void ScrubingBarClass::drawRect(NSRect)
{
    if (m_backgroundImagePtr)
        m_backgroundImagePtr->drawInRect(backgroundRect(), NSZeroRect, NSCompositeSourceOver, 1.0);
    NSRect inside = insideRect();
    double xIn = xOfFrame(m_inPoint), xOut = xOfFrame(m_outPoint);
    // The caps and the middle are drawn in one call, so the range appears only when all three
    // images loaded.
    if (m_leftImagePtr && m_midImagePtr && m_rightImagePtr)
        NSDrawThreePartImage(NSMakeRect(xIn - 1, inside.origin.y - 0.5, xOut - xIn + 1, inside.size.height),
                             m_leftImagePtr, m_midImagePtr, m_rightImagePtr, false, NSCompositeSourceOver, 1.0, false);
    if (NSImage* handle = m_hoverOnHandle ? m_handleOnPtr.get() : m_handleOffPtr.get())
        handle->drawInRect(handleRect(), NSZeroRect, NSCompositeSourceOver, 1.0);
    if (m_cursorImagePtr) {
        double width = m_cursorImagePtr->size().width;
        m_cursorImagePtr->drawInRect(NSMakeRect(xOfFrame(m_currentFrame) - width / 2, 0, width, bounds().size.height),
                                     NSZeroRect, NSCompositeSourceOver, 1.0);
    }
}
