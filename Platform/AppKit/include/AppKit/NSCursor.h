// Cursors: the standard ones, hidden and shown, and moved by the program.
#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <cstdint>

class NSCursor : public NSObject {
public:
    static NSCursor* arrowCursor();
    static NSCursor* pointingHandCursor();
    static NSCursor* openHandCursor();
    static NSCursor* closedHandCursor();
    static NSCursor* crosshairCursor();
    static NSCursor* IBeamCursor();
    static NSCursor* resizeLeftRightCursor();
    // Hides count: each hide needs its unhide.
    static void hide();
    static void unhide();
    static void setHiddenUntilMouseMoves(bool hidden);
    // Makes the cursor the application's own until another is set.
    void set() const;

    // AppKit's own.
    explicit NSCursor(int shape) : m_shape(shape) {}

private:
    int m_shape;  // Qt::CursorShape
};

typedef int32_t CGError;
enum : int32_t { kCGErrorSuccess = 0 };
// Moves the pointer to a point of the global display space (origin at the top-left of the main display).
CGError CGWarpMouseCursorPosition(CGPoint point);
CGError CGAssociateMouseAndMouseCursorPosition(bool connected);
