// The window's jog knob: dragging steps frames (one per point), the wheel and the arrow keys one frame per event.
#include "JogBarClass.h"

#include <AppKit/NSAffineTransform.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSCursor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSScreen.h>
#include <AppKit/NSWindow.h>

#include <cmath>

namespace {
// The area reports mouse moves only while the window is the key window.
constexpr NSTrackingAreaOptions kTracking = NSTrackingMouseMoved | NSTrackingActiveInKeyWindow;
}

JogBarClass::JogBarClass(NSRect frame) : NSView(frame)
{
    replaceTrackingArea(NSMakeRect(0, 0, frame.size.width, frame.size.height));
    m_knobPtr = NSImage::imageNamed(NSSTR("JogKnob"));
    m_bgPtr = NSImage::imageNamed(NSSTR("JogBackground"));
}

// The old area is removed before the new one is made, so the view holds one at a time however
// often its size changes.
void JogBarClass::replaceTrackingArea(NSRect rect)
{
    if (m_trackingArea)
        removeTrackingArea(m_trackingArea);
    m_trackingArea = NSRef<NSTrackingArea>::adopt(new NSTrackingArea(rect, kTracking, this));
    addTrackingArea(m_trackingArea);
}

void JogBarClass::updateTrackingAreas()
{
    replaceTrackingArea(bounds());
}

void JogBarClass::mouseDown(NSEvent* event)
{
    // A null view makes this a conversion from window coordinates into the view's own.
    m_lastLocation = convertPointFromView(event->locationInWindow(), nullptr);
    m_mouseLocation = NSEvent::mouseLocation();
    // AppKit counts hides, so the unhide in mouseUp has to match this one or the cursor stays
    // hidden.
    NSCursor::hide();
}

void JogBarClass::mouseDragged(NSEvent* event)
{
    NSPoint p = convertPointFromView(event->locationInWindow(), nullptr);
    double dx = p.x - m_lastLocation.x, dy = p.y - m_lastLocation.y;
    // The axis with the larger movement decides, and a tie goes to the vertical: dx 3 and dy -5
    // give -5, five frames back.
    double d = std::fabs(dx) > std::fabs(dy) ? dx : dy;  // right or up goes forward
    // Positive degrees turn anticlockwise, so a forward drag lowers the angle and the knob turns
    // clockwise.
    m_angle -= float(d);
    if (m_appDelegatePtr)
        m_appDelegatePtr->incrementCurrentFrame(int64_t(d));
    m_lastLocation = p;
    setNeedsDisplay(true);
}

void JogBarClass::mouseUp(NSEvent*)
{
    NSCursor::unhide();
    // The global display space counts y down from the top of the main display; the screen location counts up.
    NSScreen* screen = NSScreen::mainScreen();
    double height = screen ? screen->frame().size.height : 0;
    CGWarpMouseCursorPosition(NSMakePoint(m_mouseLocation.x, height - m_mouseLocation.y));
}

void JogBarClass::scrollWheel(NSEvent* event)
{
    // Only the sign counts: a large delta still moves one frame, and an event without vertical
    // movement does nothing.
    double d = event->deltaY();
    if (d != 0)
        turn(d < 0 ? -1 : 1, event);
}

// The knob turns two degrees even when no controller is set; the frame step needs one.
void JogBarClass::turn(int direction, id sender)
{
    if (m_appDelegatePtr && direction < 0)
        m_appDelegatePtr->gotoPrevButtonPressed(sender);
    else if (m_appDelegatePtr)
        m_appDelegatePtr->gotoNextButtonPressed(sender);
    m_angle -= 2.0f * float(direction);
    setNeedsDisplay(true);
}

// The keys turn the knob as the wheel does, a frame a key: right and up forward, left and down back, as a drag goes.
void JogBarClass::keyDown(NSEvent* event)
{
    // AppKit translates arrow keys into moveLeft, moveRight, moveUp and moveDown, which call turn.
    interpretKeyEvents(NSArray::arrayWithObjects({event}));
}

bool JogBarClass::becomeFirstResponder()
{
    // The focus ring is painted in drawRect, so a change of focus needs a redraw.
    setNeedsDisplay(true);
    return true;
}

bool JogBarClass::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

void JogBarClass::drawRect(NSRect)
{
    if (!m_bgPtr)
        return;
    NSRect b = bounds();
    NSSize size = m_bgPtr->size();
    NSPoint origin = NSMakePoint(b.origin.x + (b.size.width - size.width) / 2,
                                 b.origin.y + (b.size.height - size.height) / 2);
    m_bgPtr->drawInRect(NSMakeRect(origin.x, origin.y, size.width, size.height), NSZeroRect, NSCompositeSourceOver,
                        1.0);
    if (!m_knobPtr)
        return;
    // The saved state is restored before the ring is drawn, which keeps the rotation off it.
    NSGraphicsContext::saveGraphicsState();
    NSAffineTransform* rotation = NSAffineTransform::transform();
    // Points are moved so that the centre lies at zero, rotated, then moved back: the last call
    // applies first.
    rotation->translateXBy(b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    rotation->rotateByDegrees(m_angle);
    rotation->translateXBy(-(b.origin.x + b.size.width / 2), -(b.origin.y + b.size.height / 2));
    rotation->concat();
    NSSize knob = m_knobPtr->size();
    // The knob shares the background's origin, so it turns about its own middle only if both
    // images have the same size.
    m_knobPtr->drawInRect(NSMakeRect(origin.x, origin.y, knob.width, knob.height), NSZeroRect, NSCompositeSourceOver,
                          1.0);
    NSGraphicsContext::restoreGraphicsState();
    if (window() && window()->firstResponder() == this) {
        NSColor::keyboardFocusIndicatorColor()->setStroke();
        // Inset by 2 and stroked 3 wide, the ring reaches 1.5 outwards and stays half a point
        // inside the bounds.
        NSBezierPath* ring = NSBezierPath::bezierPathWithOvalInRect(NSInsetRect(b, 2, 2));
        ring->setLineWidth(3);
        ring->stroke();
    }
}
