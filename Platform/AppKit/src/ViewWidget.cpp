// The Qt widget under a drawing view.
#include "ViewWidget.h"

#include "EventTranslation.h"

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>

#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>

namespace AppKit {

namespace {

// Tells the owners of the view's tracking areas that ask for `option`.
void tellTrackingOwners(NSView* view, NSTrackingAreaOptions option, NSEvent* event,
                        void (NSResponder::*message)(NSEvent*))
{
    NSArray* areas = view->trackingAreas();
    for (NSUInteger i = 0; i < areas->count(); ++i) {
        auto* area = static_cast<NSTrackingArea*>(areas->objectAtIndex(i));
        if ((area->options() & option) && area->owner())
            (area->owner()->*message)(event);
    }
}

}  // namespace

ViewWidget::ViewWidget(NSView* view) : m_view(view)
{
    setMouseTracking(true);
    // A press focuses only a view that accepts first-responder status (mousePressEvent asks it).
    setFocusPolicy(Qt::NoFocus);
}

// Tab and back-tab go to the view as keys, so that its key bindings move along the key-view loop.
bool ViewWidget::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_view) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void ViewWidget::paintEvent(QPaintEvent* event)
{
    if (!m_view)
        return;
    QPainter painter(this);
    NSGraphicsContext::Scope scope(painter, height(), m_view->isFlipped());
    QRect dirty = event->rect();
    double y = m_view->isFlipped() ? dirty.y() : height() - dirty.y() - dirty.height();
    m_view->drawRect(NSMakeRect(dirty.x(), y, dirty.width(), dirty.height()));
}

void ViewWidget::mousePressEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    if (event->button() == Qt::RightButton) {
        m_view->rightMouseDown(mouseEvent(NSRightMouseDown, *event, this));
        return;
    }
    NSWindow* window = m_view->window();
    if (window && window->firstResponder() != m_view && m_view->acceptsFirstResponder())
        window->makeFirstResponder(m_view);
    m_view->mouseDown(mouseEvent(NSLeftMouseDown, *event, this));
}

void ViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_view)
        return;
    if (event->buttons() & Qt::LeftButton) {
        m_view->mouseDragged(mouseEvent(NSLeftMouseDragged, *event, this));
        return;
    }
    NSEvent* moved = mouseEvent(NSMouseMoved, *event, this);
    tellTrackingOwners(m_view, NSTrackingMouseMoved, moved, &NSResponder::mouseMoved);
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_view && event->button() == Qt::LeftButton)
        m_view->mouseUp(mouseEvent(NSLeftMouseUp, *event, this));
}

void ViewWidget::wheelEvent(QWheelEvent* event)
{
    if (m_view)
        m_view->scrollWheel(AppKit::wheelEvent(*event, this));
}

void ViewWidget::keyPressEvent(QKeyEvent* event)
{
    if (m_view)
        m_view->keyDown(keyEvent(NSKeyDown, *event, this));
}

void ViewWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (m_view)
        m_view->keyUp(keyEvent(NSKeyUp, *event, this));
}

void ViewWidget::enterEvent(QEnterEvent*)
{
    if (m_view)
        tellTrackingOwners(m_view, NSTrackingMouseEnteredAndExited, crossingEvent(NSMouseEntered, this),
                           &NSResponder::mouseEntered);
}

void ViewWidget::leaveEvent(QEvent*)
{
    if (m_view)
        tellTrackingOwners(m_view, NSTrackingMouseEnteredAndExited, crossingEvent(NSMouseExited, this),
                           &NSResponder::mouseExited);
}

// Qt's focus given to the widget (a slider's own click focus, the window activated again) makes its view the
// window's first responder.
void ViewWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (m_view && m_view->window() && m_view->window()->firstResponder() != m_view)
        m_view->window()->makeFirstResponder(m_view);
}

}  // namespace AppKit
