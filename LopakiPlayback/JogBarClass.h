// The window's jog knob: dragging steps frames (one per point), the wheel one frame per event; the cursor hides
// while dragging and comes back where the drag began.
#pragma once

#include "PlayerWindowProtocol.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>

class JogBarClass : public NSView {
public:
    explicit JogBarClass(NSRect frame);

    void setAppDelegatePtr(PlayerWindowProtocol* controller) { m_appDelegatePtr = controller; }
    float angle() const { return m_angle; }

    void updateTrackingAreas() override;
    void mouseDown(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    void scrollWheel(NSEvent* event) override;
    void drawRect(NSRect dirtyRect) override;

private:
    void replaceTrackingArea(NSRect rect);

    PlayerWindowProtocol* m_appDelegatePtr = nullptr;
    NSRef<NSTrackingArea> m_trackingArea;
    NSPoint m_mouseLocation = NSZeroPoint;  // on the screen, where the drag began
    NSPoint m_lastLocation = NSZeroPoint;   // in the view
    float m_angle = 0;
    NSRef<NSImage> m_knobPtr, m_bgPtr;
};
