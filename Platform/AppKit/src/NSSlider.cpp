// A slider drawn in Qt's style for its state, driven by the mouse and the standard key bindings.
#include <AppKit/NSSlider.h>

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSValue.h>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include <cmath>

namespace {

constexpr int kResolution = 10000;  // Qt's slider positions for the value's range

// Bar and knob as Qt's style draws a slider in the state given.
void drawInStyle(NSSlider& slider, QPainter& painter)
{
    QStyleOptionSlider option;
    option.initFrom(slider.widget());
    option.orientation = slider.isVertical() ? Qt::Vertical : Qt::Horizontal;
    option.minimum = 0;
    option.maximum = kResolution;
    double low = slider.minValue(), high = slider.maxValue();
    // A range of 0 to 5 with value 2 gives 0.4, which is position 4000. An empty range puts the
    // knob at the start rather than dividing by zero.
    double fraction = high != low ? (slider.doubleValue() - low) / (high - low) : 0;
    option.sliderPosition = option.sliderValue = int(std::lround(fraction * kResolution));
    // Puts the minimum of a vertical slider at the bottom, which agrees with knobRect.
    option.upsideDown = slider.isVertical();
    option.tickPosition = slider.numberOfTickMarks() > 0 ? QSlider::TicksBelow : QSlider::NoTicks;
    // Marks enclose one gap fewer than their number: 5 marks are 2500 positions apart.
    option.tickInterval = slider.numberOfTickMarks() > 1 ? kResolution / int(slider.numberOfTickMarks() - 1) : 0;
    slider.widget()->style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, slider.widget());
}

}  // namespace

NSSlider::NSSlider(NSRect frame) : NSControl(frame)
{
    widget()->setFocusPolicy(Qt::StrongFocus);
}

NSSlider::~NSSlider()
{
    // The cell may outlive the slider, so it must not keep pointing to it.
    if (m_cell)
        m_cell->setControlView(nullptr);
}

void NSSlider::setMinValue(double value)
{
    m_min = value;
    // Fits the current value into the new range: with value 8, lowering the maximum from 10 to 5
    // makes it 5.
    setDoubleValue(m_value);
}

void NSSlider::setMaxValue(double value)
{
    m_max = value;
    setDoubleValue(m_value);
}

double NSSlider::clamped(double value) const
{
    // The minimum may be greater than the maximum, for a slider that runs backwards, but
    // std::clamp needs its bounds in order.
    double low = std::min(m_min, m_max), high = std::max(m_min, m_max);
    value = std::clamp(value, low, high);
    if (m_tickValuesOnly && m_tickMarks > 1) {
        // Snaps to the nearest mark: from 0 to 10 with 5 marks the spacing is 2.5, so 6 is 2.4
        // spacings, rounds to 2 and becomes 5. In a reversed range the spacing is negative and the
        // same sum holds.
        double spacing = (m_max - m_min) / double(m_tickMarks - 1);
        value = m_min + std::round((value - m_min) / spacing) * spacing;
    }
    return value;
}

void NSSlider::setDoubleValue(double value)
{
    // Values from code, mouse and keys all pass through here, which keeps the stored value in
    // range and on a mark where that is asked for. It does not report a user's change; callers do
    // that.
    m_value = clamped(value);
    setNeedsDisplay(true);
}

NSString* NSSlider::stringValue() const
{
    return NSString::stringWithFormat("%g", m_value);
}

id NSSlider::objectValue() const
{
    return NSNumber::numberWithDouble(m_value);
}

// The knob travels the length less its own thickness, so it stays inside at both ends: a width of
// 120, a knob of 20 and a fraction of 0.25 put it at x 25. Vertically the fraction is turned
// round, so the maximum lies at y 0.
NSRect NSSlider::knobRect() const
{
    NSRect b = bounds();
    double fraction = m_max != m_min ? (m_value - m_min) / (m_max - m_min) : 0;
    if (isVertical()) {
        double travel = b.size.height - knobThickness();
        return NSMakeRect(0, (1 - fraction) * travel, b.size.width, knobThickness());
    }
    double travel = b.size.width - knobThickness();
    return NSMakeRect(fraction * travel, 0, knobThickness(), b.size.height);
}

void NSSliderCell::drawBarInside(NSRect, bool) {}

void NSSliderCell::drawKnob(NSRect) {}

bool NSSliderCell::isEnabled() const
{
    // A cell without a slider counts as disabled.
    return m_controlView && m_controlView->isEnabled();
}

void NSSlider::setCell(NSSliderCell* cell)
{
    // The old cell is detached before the new one is attached, so setting the same cell again
    // leaves it attached.
    if (m_cell)
        m_cell->setControlView(nullptr);
    m_cell = cell;
    if (cell)
        cell->setControlView(this);
    setNeedsDisplay(true);
}

void NSSlider::drawRect(NSRect)
{
    auto* context = NSGraphicsContext::currentContext();
    if (!context)
        return;
    // A cell replaces Qt's drawing of both bar and knob.
    if (m_cell) {
        m_cell->drawBarInside(bounds(), isFlipped());
        m_cell->drawKnob(knobRect());
    } else {
        drawInStyle(*this, context->painter());
    }
    // The ring is the view's, whoever draws the bar and knob.
    if (window() && window()->firstResponder() == this) {
        NSColor::keyboardFocusIndicatorColor()->setStroke();
        NSBezierPath* ring = NSBezierPath::bezierPathWithRect(NSInsetRect(bounds(), 1, 1));
        ring->setLineWidth(2);
        ring->stroke();
    }
}

void NSSlider::setValueFromPoint(NSPoint pointInWindow)
{
    NSPoint p = convertPointFromView(pointInWindow, nullptr);
    NSRect b = bounds();
    // The reverse of knobRect, with the knob's centre under the pointer: at width 120 and knob 20,
    // x 35 gives 25 / 100, or 0.25. The divisor is at least 1, for a view no longer than its knob.
    double half = knobThickness() / 2;
    double fraction = isVertical() ? 1 - (p.y - half) / std::max(1.0, b.size.height - knobThickness())
                                   : (p.x - half) / std::max(1.0, b.size.width - knobThickness());
    // A drag beyond either end stays at that end.
    setDoubleValue(m_min + std::clamp(fraction, 0.0, 1.0) * (m_max - m_min));
}

void NSSlider::mouseDown(NSEvent* event)
{
    if (!isEnabled())
        return;
    // Taking the focus sends the following key presses here.
    if (window())
        window()->makeFirstResponder(this);
    setValueFromPoint(event->locationInWindow());
    if (isContinuous())
        userChangedValue();
}

void NSSlider::mouseDragged(NSEvent* event)
{
    if (!isEnabled())
        return;
    setValueFromPoint(event->locationInWindow());
    if (isContinuous())
        userChangedValue();
}

// The release reports the value whether or not the slider is continuous; a slider that is not
// reports a drag only here.
void NSSlider::mouseUp(NSEvent* event)
{
    if (!isEnabled())
        return;
    setValueFromPoint(event->locationInWindow());
    userChangedValue();
}

void NSSlider::keyDown(NSEvent* event)
{
    // Keys go through the standard bindings and come back as command calls on this slider.
    interpretKeyEvents(NSArray::arrayWithObjects({event}));
}

// Moves the value one increment up or down by the sign of direction and reports it as the user's
// change. Without a set increment it is a twentieth of the range, so 5 for 0 to 100.
void NSSlider::step(int direction)
{
    double increment = m_altIncrement > 0 ? m_altIncrement : (m_max - m_min) / 20.0;
    // With snapping, a step must span a whole gap between marks: from 5 with marks 2.5 apart, a
    // step of 1 would round straight back to 5.
    if (m_tickValuesOnly && m_tickMarks > 1)
        increment = (m_max - m_min) / double(m_tickMarks - 1);
    setDoubleValue(m_value + direction * increment);
    userChangedValue();
}
