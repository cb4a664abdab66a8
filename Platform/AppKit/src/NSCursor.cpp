// Cursors over Qt's override cursor; hiding stacks like the platform's hide count.
#include <AppKit/NSCursor.h>

#include <QCursor>
#include <QGuiApplication>

namespace {

// Shows cursor shapes and hides the pointer through Qt's stack of override cursors. A shape that
// is set takes one entry of that stack; the first hide puts a blank cursor on top, and the unhide
// that brings s_hideCount back to zero takes it off, uncovering the shape set before.
int s_hideCount = 0;

NSCursor* shaped(Qt::CursorShape shape)
{
    return NSAutoreleased<NSCursor>(int(shape));
}

}  // namespace

NSCursor* NSCursor::arrowCursor() { return shaped(Qt::ArrowCursor); }
NSCursor* NSCursor::pointingHandCursor() { return shaped(Qt::PointingHandCursor); }
NSCursor* NSCursor::openHandCursor() { return shaped(Qt::OpenHandCursor); }
NSCursor* NSCursor::closedHandCursor() { return shaped(Qt::ClosedHandCursor); }
NSCursor* NSCursor::crosshairCursor() { return shaped(Qt::CrossCursor); }
NSCursor* NSCursor::IBeamCursor() { return shaped(Qt::IBeamCursor); }
NSCursor* NSCursor::resizeLeftRightCursor() { return shaped(Qt::SizeHorCursor); }

void NSCursor::hide()
{
    if (s_hideCount++ == 0)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
}

void NSCursor::unhide()
{
    // Without the first test an extra unhide would take the count to -1, and the next hide would
    // no longer blank the cursor.
    if (s_hideCount > 0 && --s_hideCount == 0)
        QGuiApplication::restoreOverrideCursor();
}

void NSCursor::setHiddenUntilMouseMoves(bool hidden)
{
    if (hidden)
        hide();
    else
        unhide();
}

void NSCursor::set() const
{
    if (s_hideCount > 0)
        return;  // a hidden cursor stays hidden
    // Takes off the shape set before, so the stack does not grow with each call; on an empty stack
    // Qt does nothing.
    QGuiApplication::restoreOverrideCursor();
    QGuiApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(m_shape)));
}

CGError CGWarpMouseCursorPosition(CGPoint point)
{
    // Fractions are cut off: 10.9 becomes 10.
    QCursor::setPos(int(point.x), int(point.y));
    return kCGErrorSuccess;
}

CGError CGAssociateMouseAndMouseCursorPosition(bool)
{
    return kCGErrorSuccess;
}
