// The ring around the chosen white-point button: a view of its own behind the button, as the button is drawn by
// the toolkit.
#include "CustomButton.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>

namespace {

constexpr CGFloat kFocusRingWidth = 4;

class FocusRing : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect) override
    {
        NSColor::keyboardFocusIndicatorColor()->setStroke();
        NSBezierPath* ring = NSBezierPath::bezierPathWithRect(NSInsetRect(bounds(), kFocusRingWidth / 2,
                                                                          kFocusRingWidth / 2));
        ring->setLineWidth(kFocusRingWidth);
        ring->stroke();
    }
};

}  // namespace

CustomButton::CustomButton(NSRect frame)
    : NSButton(frame), m_ring(new FocusRing(NSInsetRect(frame, -kFocusRingWidth, -kFocusRingWidth)))
{
    m_ring->setHidden(true);
}

CustomButton::~CustomButton()
{
    m_ring->release();
}

void CustomButton::placeIn(NSView* parent)
{
    parent->addSubview(m_ring);
    parent->addSubview(this);
}

void CustomButton::setOn(bool on)
{
    m_on = on;
    setState(on ? NSOnState : NSOffState);
    m_ring->setHidden(!on);
    m_ring->setNeedsDisplay(true);
}
