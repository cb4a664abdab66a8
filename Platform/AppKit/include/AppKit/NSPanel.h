// A window that serves another: it takes the keyboard but never becomes the main window, so the window it serves
// stays main while it is up.
#pragma once

#include <AppKit/NSWindow.h>

class NSPanel : public NSWindow {
public:
    using NSWindow::NSWindow;
    bool canBecomeMainWindow() const override { return false; }
};
