// The window's jog knob: dragging steps frames (one per point), the wheel and the arrow keys one frame per event;
// the cursor hides while dragging and comes back where the drag began.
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

    // A key view: Tab reaches it, its ring shows while it has the keys, and the arrow keys turn it.
    bool acceptsFirstResponder() override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void keyDown(NSEvent* event) override;
    void moveLeft(id) override { turn(-1, nullptr); }
    void moveDown(id) override { turn(-1, nullptr); }
    void moveRight(id) override { turn(1, nullptr); }
    void moveUp(id) override { turn(1, nullptr); }

private:
    void replaceTrackingArea(NSRect rect);
    // One frame back (direction -1) or on (1), the knob a step round.
    void turn(int direction, id sender);

    PlayerWindowProtocol* m_appDelegatePtr = nullptr;
    NSRef<NSTrackingArea> m_trackingArea;
    NSPoint m_mouseLocation = NSZeroPoint;  // on the screen, where the drag began
    NSPoint m_lastLocation = NSZeroPoint;   // in the view
    float m_angle = 0;
    NSRef<NSImage> m_knobPtr, m_bgPtr;
};
