// The Qt top-level widget under a window.
#include "WindowWidget.h"

#include <AppKit/NSWindow.h>

#include <QCloseEvent>
#include <QResizeEvent>

namespace AppKit {

WindowWidget::WindowWidget(NSWindow* window) : m_window(window) {}

void WindowWidget::setAspectRatio(double width, double height)
{
    m_ratio = width > 0 && height > 0 ? width / height : 0;
}

bool WindowWidget::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && m_window)
        m_window->becameActive();
    return QWidget::event(event);
}

// Tab in one of Qt's own controls moves the keys as it does from a drawn view: along the window's key views.
bool WindowWidget::focusNextPrevChild(bool next)
{
    if (!m_window)
        return QWidget::focusNextPrevChild(next);
    next ? m_window->selectNextKeyView(nullptr) : m_window->selectPreviousKeyView(nullptr);
    return true;
}

// The close button asks the window's delegate; a close the delegate refuses leaves the window open.
void WindowWidget::closeEvent(QCloseEvent* event)
{
    if (!m_window)
        return;
    NSWindowDelegate* delegate = m_window->delegate();
    if (delegate && !delegate->windowShouldClose(m_window)) {
        event->ignore();
        return;
    }
    m_window->closedByWidget();
}

void WindowWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_ratio > 0 && event->oldSize().isValid() && event->size().width() != event->oldSize().width()) {
        int height = int(event->size().width() / m_ratio + 0.5);
        if (height != event->size().height())
            resize(event->size().width(), height);
    }
    if (m_window && m_window->contentView())
        m_window->contentView()->setFrameSize(NSMakeSize(width(), this->height()));
    if (m_window && m_window->delegate())
        m_window->delegate()->windowDidResize(m_window);
}

}  // namespace AppKit
