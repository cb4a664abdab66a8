// Qt's input events as the platform's NSEvents, in the coordinates of the window they happen in.
#pragma once

#include <AppKit/NSEvent.h>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace AppKit {

NSEvent* mouseEvent(NSEventType type, const QMouseEvent& event, QWidget* widget);
NSEvent* wheelEvent(const QWheelEvent& event, QWidget* widget);
NSEvent* keyEvent(NSEventType type, const QKeyEvent& event, QWidget* widget);
NSEvent* crossingEvent(NSEventType type, QWidget* widget);

}  // namespace AppKit
