// The sliders' focus ring and key bindings.
#include "CustomSlider.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

namespace {

// Turns key presses into focus moves and draws a ring while the slider has the focus. keyDown
// hands events to the key-binding system, which calls back moveUp, moveDown, insertTab or
// insertBacktab; both focus changes ask for a redraw, so that drawRect adds or drops the ring.
constexpr CGFloat kFocusRingWidth = 4;

}  // namespace

CustomSlider::CustomSlider(NSRect frame) : NSSlider(frame)
{
    setAltIncrementValue(1.0);
}

bool CustomSlider::becomeFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

bool CustomSlider::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

void CustomSlider::drawRect(NSRect dirtyRect)
{
    NSSlider::drawRect(dirtyRect);
    if (!window() || window()->firstResponder() != this)
        return;
    NSColor::keyboardFocusIndicatorColor()->setStroke();
    // A stroke is centred on its path, so the inset of half the width (2 of 4) keeps the whole
    // ring inside the bounds.
    NSBezierPath* ring = NSBezierPath::bezierPathWithRect(NSInsetRect(bounds(), kFocusRingWidth / 2, kFocusRingWidth / 2));
    ring->setLineWidth(kFocusRingWidth);
    ring->stroke();
}

void CustomSlider::keyDown(NSEvent* event)
{
    interpretKeyEvents(NSArray::arrayWithObjects({event}));
}

void CustomSlider::moveUp(id)
{
    if (window())
        window()->selectPreviousKeyView(this);
}

void CustomSlider::moveDown(id)
{
    if (window())
        window()->selectNextKeyView(this);
}

void CustomSlider::insertTab(id sender)
{
    moveDown(sender);
}

void CustomSlider::insertBacktab(id sender)
{
    moveUp(sender);
}
