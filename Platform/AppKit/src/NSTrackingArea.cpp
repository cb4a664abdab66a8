// A region of a view whose owner hears the pointer.
#include <AppKit/NSTrackingArea.h>

NSTrackingArea::NSTrackingArea(NSRect rect, NSTrackingAreaOptions options, NSResponder* owner)
    : m_rect(rect), m_options(options), m_owner(owner)
{
}
