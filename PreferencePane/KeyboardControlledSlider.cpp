/*
 * Key presses go through interpretKeyEvents, which calls back the move and insert methods: left
 * and right change the value through step, while the others hand the focus to a neighbouring key
 * view and do nothing without a window.
 */
#include "KeyboardControlledSlider.h"

namespace {

constexpr CGFloat kFocusRingWidth = 4.0;

}  // namespace

bool KeyboardControlledSlider::becomeFirstResponder()
{
    // Gaining and losing the focus both ask for a redraw, since drawRect decides about the ring by
    // asking the window who has it.
    setNeedsDisplay(true);
    return true;
}

bool KeyboardControlledSlider::resignFirstResponder()
{
    setNeedsDisplay(true);
    return true;
}

void KeyboardControlledSlider::drawRect(NSRect dirtyRect)
{
    NSSlider::drawRect(dirtyRect);
    if (!window() || window()->firstResponder() != this)
        return;
    NSColor::keyboardFocusIndicatorColor()->setStroke();
    // The stroke is centred on the bounds, so half its width falls inside.
    NSBezierPath* ring = NSBezierPath::bezierPathWithRect(bounds());
    ring->setLineWidth(kFocusRingWidth);
    ring->stroke();
}

void KeyboardControlledSlider::keyDown(NSEvent* event) { interpretKeyEvents(NSArray::arrayWithObjects({event})); }

// Every press sends the action (and sets a bound property), also at a limit where the value stays.
void KeyboardControlledSlider::step(int units)
{
    setDoubleValue(doubleValue() + units);
    userChangedValue();
}

void KeyboardControlledSlider::moveUp(id sender) { insertBacktab(sender); }
void KeyboardControlledSlider::moveDown(id sender) { insertTab(sender); }

void KeyboardControlledSlider::insertTab(id sender)
{
    if (window())
        window()->selectNextKeyView(this);
}

void KeyboardControlledSlider::insertBacktab(id sender)
{
    if (window())
        window()->selectPreviousKeyView(this);
}
