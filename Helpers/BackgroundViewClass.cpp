// The player window's background: black, the background image, and its bar at three quarters of the width.
#include "BackgroundViewClass.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>

void BackgroundViewClass::drawRect(NSRect)
{
    if (!m_imagePtr)
        m_imagePtr = NSImage::imageNamed(NSSTR("WindowBackground"));
    if (!m_imageBarPtr)
        m_imageBarPtr = NSImage::imageNamed(NSSTR("WindowBackgroundBar"));
    NSRect b = bounds();
    NSColor::blackColor()->setFill();
    NSBezierPath::fillRect(b);
    if (m_imagePtr)
        m_imagePtr->drawInRect(b, NSZeroRect, NSCompositeSourceOver, 1.0);
    if (m_imageBarPtr)
        m_imageBarPtr->drawInRect(NSMakeRect(b.origin.x + 0.76 * b.size.width, b.origin.y,
                                             m_imageBarPtr->size().width, b.size.height - 2),
                                  NSZeroRect, NSCompositeSourceOver, 1.0);
}
