// The displays: the main one's frame, in y-up screen coordinates.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSScreen : public NSObject {
public:
    // Nil when there is no display.
    static NSScreen* mainScreen();
    NSRect frame() const { return m_frame; }

    // AppKit's own.
    explicit NSScreen(NSRect frame) : m_frame(frame) {}

private:
    NSRect m_frame;
};
