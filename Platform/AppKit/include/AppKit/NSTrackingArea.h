// A region of a view whose owner hears the pointer enter, move in and leave.
#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSResponder.h>

typedef NSUInteger NSTrackingAreaOptions;
enum : NSUInteger { NSTrackingMouseEnteredAndExited = 0x01, NSTrackingMouseMoved = 0x02,
                    NSTrackingCursorUpdate = 0x04, NSTrackingActiveWhenFirstResponder = 0x10,
                    NSTrackingActiveInKeyWindow = 0x20, NSTrackingActiveInActiveApp = 0x40,
                    NSTrackingActiveAlways = 0x80, NSTrackingInVisibleRect = 0x200 };

class NSTrackingArea : public NSObject {
public:
    // The owner is not retained, as on the platform.
    NSTrackingArea(NSRect rect, NSTrackingAreaOptions options, NSResponder* owner);
    NSRect rect() const { return m_rect; }
    NSTrackingAreaOptions options() const { return m_options; }
    NSResponder* owner() const { return m_owner; }

private:
    NSRect m_rect;
    NSTrackingAreaOptions m_options;
    NSResponder* m_owner;
};
