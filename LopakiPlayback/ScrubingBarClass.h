// The window's position bar: the whole movie, the in-to-out range with its caps and grab handle, the cursor.
// It changes nothing itself: it asks the window controller, which answers by setting its values.
#pragma once

#include "PlayerWindowProtocol.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>

#include <cstdint>

class ScrubingBarClass : public NSView {
public:
    enum : int32_t { kScrubCurrent = 0, kScrubIn = 1, kScrubOut = 2, kScrubRange = 3 };

    explicit ScrubingBarClass(NSRect frame);

    void setAppDelegatePtr(PlayerWindowProtocol* controller) { m_appDelegatePtr = controller; }
    int64_t frameCount() const { return m_frameCount; }
    // Also puts the out point on the last frame.
    void setFrameCount(int64_t count);
    int64_t currentFrame() const { return m_currentFrame; }
    void setCurrentFrame(int64_t frame);
    int64_t inPoint() const { return m_inPoint; }
    void setInPoint(int64_t frame);
    int64_t outPoint() const { return m_outPoint; }
    void setOutPoint(int64_t frame);
    bool hoverOnHandle() const { return m_hoverOnHandle; }

    // Geometry, in the view's coordinates.
    NSRect insideRect() const;
    double xOfFrame(int64_t frame) const;
    double frameAtX(double x) const;
    NSRect inCapRect() const;
    NSRect outCapRect() const;
    NSRect handleRect() const;

    void updateTrackingAreas() override;
    void mouseMoved(NSEvent* event) override;
    void mouseDown(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    void scrollWheel(NSEvent* event) override;
    void drawRect(NSRect dirtyRect) override;

private:
    NSRect backgroundRect() const;
    double pointerX(NSEvent* event) const;
    void dragRange(double delta);
    void replaceTrackingArea(NSRect rect);

    PlayerWindowProtocol* m_appDelegatePtr = nullptr;
    NSRef<NSTrackingArea> m_trackingArea;
    int64_t m_frameCount = 0, m_currentFrame = 0, m_inPoint = 0, m_outPoint = 0;
    int32_t m_scrubMode = kScrubCurrent;
    bool m_hoverOnHandle = false, m_didScrubOnMouseDown = false, m_didDrag = false;
    float m_scrubPosOnMouseUp = 0;
    double m_lastDragX = 0;
    NSRef<NSImage> m_backgroundImagePtr, m_cursorImagePtr, m_leftImagePtr, m_midImagePtr, m_rightImagePtr,
        m_handleOnPtr, m_handleOffPtr;
};
