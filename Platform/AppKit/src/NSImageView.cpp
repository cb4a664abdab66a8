// Image views: the image drawn into the bounds by the scaling rule, centred.
#include <AppKit/NSImageView.h>

#include <AppKit/NSImage.h>

#include <algorithm>

// Draws one image, centred in the bounds; both setters store their value and ask for a redraw, and
// drawRect works out the size afresh each time.
NSImageView::NSImageView(NSRect frame) : NSControl(frame) {}

void NSImageView::setImage(NSImage* image)
{
    m_image = image;
    setNeedsDisplay(true);
}

void NSImageView::setImageScaling(NSImageScaling scaling)
{
    m_scaling = scaling;
    setNeedsDisplay(true);
}

void NSImageView::drawRect(NSRect)
{
    if (!m_image)
        return;
    NSRect b = bounds();
    NSSize size = m_image->size();
    if (size.width <= 0 || size.height <= 0)
        return;
    // The smaller ratio makes the whole image fit: 200 by 100 in bounds of 100 by 100 gives 0.5,
    // drawn as 100 by 50 with 25 free above and below. Sizes of zero have returned by now, so
    // nothing divides by zero.
    double scale = std::min(b.size.width / size.width, b.size.height / size.height);
    NSSize drawn = size;
    if (m_scaling == NSImageScaleAxesIndependently)
        drawn = b.size;
    else if (m_scaling == NSImageScaleProportionallyUpOrDown || (m_scaling == NSImageScaleProportionallyDown && scale < 1))
        drawn = NSMakeSize(size.width * scale, size.height * scale);
    NSRect target = NSMakeRect(NSMidX(b) - drawn.width / 2, NSMidY(b) - drawn.height / 2, drawn.width, drawn.height);
    m_image->drawInRect(target, NSZeroRect, NSCompositeSourceOver, 1.0);
}
