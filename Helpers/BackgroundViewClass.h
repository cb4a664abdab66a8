// The player window's background: black, the background image, and its bar at three quarters of the width.
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>

class BackgroundViewClass : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect dirtyRect) override;

private:
    NSRef<NSImage> m_imagePtr, m_imageBarPtr;
};
