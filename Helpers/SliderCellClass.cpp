// A slider cell that draws its bar and knob from the application's images, dimmed when disabled.
#include "SliderCellClass.h"

// Draws the knob and the bar from images looked up on first use and then kept; an image that is
// not found leaves its part undrawn, and the next draw looks again.
void SliderCellClass::drawKnob(NSRect knobRect)
{
    if (!m_knobImagePtr)
        m_knobImagePtr = NSImage::imageNamed(NSSTR("SliderKnob"));
    if (!m_knobImagePtr)
        return;
    NSSize size = m_knobImagePtr->size();
    // Only the origin comes from knobRect; a 30-point-wide image is drawn 20 wide.
    m_knobImagePtr->drawInRect(NSMakeRect(knobRect.origin.x, knobRect.origin.y, size.width * 2 / 3, size.height),
                               NSZeroRect, NSCompositeSourceOver, opacity());
}

void SliderCellClass::drawBarInside(NSRect rect, bool)
{
    if (!m_bgImagePtr)
        m_bgImagePtr = NSImage::imageNamed(NSSTR("SliderBackground"));
    // Insets the bar by 6 points at each end: a width of 100 becomes 88.
    if (m_bgImagePtr)
        m_bgImagePtr->drawInRect(NSMakeRect(rect.origin.x + 6, rect.origin.y, rect.size.width - 12, rect.size.height),
                                 NSZeroRect, NSCompositeSourceOver, opacity());
}
