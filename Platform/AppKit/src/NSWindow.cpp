// Top-level windows over Qt widgets: content view, first responder, key and main status, closing.
#include <AppKit/NSWindow.h>

#include "WindowWidget.h"

#include <AppKit/NSApplication.h>

#include <QApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

// Levels above the normal one stay on top of the application's other windows.
void applyLevel(QWidget* widget, NSWindowLevel level)
{
    bool visible = widget->isVisible();
    widget->setWindowFlag(Qt::WindowStaysOnTopHint, level > NSNormalWindowLevel);
    if (visible)
        widget->show();
}

// Every view of the tree, the root first.
void forEachView(NSView* root, const std::function<void(NSView*)>& visit)
{
    if (!root)
        return;
    visit(root);
    NSArray* subviews = root->subviews();
    for (NSUInteger i = 0; i < subviews->count(); ++i)
        forEachView(static_cast<NSView*>(subviews->objectAtIndex(i)), visit);
}

// The views that can take the keys, in rows from the top, each row from the left: a view is in the row of the
// topmost view not yet placed when its top is above that view's middle (controls of a row differ a little in height).
std::vector<NSView*> keyViewsInReadingOrder(NSView* content, QWidget* window)
{
    struct Placed {
        NSView* view;
        QRect rect;
    };
    std::vector<Placed> placed;
    forEachView(content, [&placed, window](NSView* view) {
        if (!view->canBecomeKeyView())
            return;
        // Placed where it takes the keys: a tab view by its tab bar, not by its whole page.
        QWidget* shown = view->widget()->focusProxy() ? view->widget()->focusProxy() : view->widget();
        placed.push_back({view, QRect(shown->mapTo(window, QPoint()), shown->size())});
    });
    auto byTop = [](const Placed& a, const Placed& b) { return a.rect.top() < b.rect.top(); };
    auto byLeft = [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); };
    std::stable_sort(placed.begin(), placed.end(), byTop);
    std::vector<NSView*> order;
    for (auto row = placed.begin(); row != placed.end();) {
        int middle = row->rect.center().y();
        auto end = std::find_if(row, placed.end(), [middle](const Placed& p) { return p.rect.top() > middle; });
        std::stable_sort(row, end, byLeft);
        for (; row != end; ++row)
            order.push_back(row->view);
    }
    return order;
}

// The first view of the chain of set key views that `view` is in: back along the links, or `view` itself where
// they close a loop.
NSView* chainStart(NSView* view)
{
    std::set<const NSView*> seen{view};
    NSView* start = view;
    for (NSView* previous = view->previousKeyView(); previous; previous = previous->previousKeyView()) {
        if (!seen.insert(previous).second)
            return previous == view ? view : start;
        start = previous;
    }
    return start;
}

// The window's loop: its views in reading order, where views a program linked with setNextKeyView come as one run,
// in their links' order, at the place of the first of them that reading order meets. So a program's chain is a
// group inside the window's loop, and the views it does not link stay in reach.
std::vector<NSView*> keyViewLoop(NSView* content, QWidget* window)
{
    std::vector<NSView*> reading = keyViewsInReadingOrder(content, window);
    const std::set<NSView*> valid(reading.begin(), reading.end());
    std::set<NSView*> placed;
    std::vector<NSView*> loop;
    for (NSView* view : reading) {
        if (placed.count(view))
            continue;
        std::set<const NSView*> walked;
        for (NSView* link = chainStart(view); link && walked.insert(link).second; link = link->nextKeyView()) {
            if (valid.count(link) && placed.insert(link).second)
                loop.push_back(link);
        }
        if (placed.insert(view).second)  // links that do not lead back to it
            loop.push_back(view);
    }
    return loop;
}

}  // namespace

NSWindow::NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType, bool)
    : m_widget(new AppKit::WindowWidget(this))
{
    NSApplication::sharedApplication()->windowOpened(this);
    if (style == NSBorderlessWindowMask)
        m_widget->setWindowFlag(Qt::FramelessWindowHint, true);
    setFrame(contentRect, false);
    NSView* content = new NSView(NSMakeRect(0, 0, contentRect.size.width, contentRect.size.height));
    setContentView(content);
    content->release();
}

NSWindow::~NSWindow()
{
    if (NSApp)
        NSApp->windowDestroyed(this);
    m_widget->forget();
    releaseContentView();
    // A window released when closed goes while its widget is still handling the close.
    m_widget->hide();
    m_widget->deleteLater();
}

// The view may outlive the window: its widget leaves the window's before that goes.
void NSWindow::releaseContentView()
{
    if (!m_contentView)
        return;
    m_contentView->widget()->hide();
    m_contentView->widget()->setParent(nullptr);
    m_contentView->attachToWindow(nullptr);
    m_contentView->setNextResponder(nullptr);
    m_contentView->release();
    m_contentView = nullptr;
}

void NSWindow::setContentView(NSView* view)
{
    if (!view || view == m_contentView)
        return;
    view->retain();
    view->removeFromSuperview();
    releaseContentView();
    m_contentView = view;
    view->widget()->setParent(m_widget);
    view->setFrame(NSMakeRect(0, 0, m_widget->width(), m_widget->height()));
    view->widget()->show();
    view->setNextResponder(this);
    view->attachToWindow(this);
}

NSString* NSWindow::title() const
{
    return NSString::string(m_widget->windowTitle().toStdString());
}

void NSWindow::setTitle(NSString* title)
{
    m_widget->setWindowTitle(QString::fromStdString(title ? title->utf8() : std::string()));
}

// Frames are in screen coordinates with y running up from the bottom of the primary screen.
NSRect NSWindow::frame() const
{
    QRect g = m_widget->frameGeometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    int screenHeight = screen ? screen->geometry().height() : g.height();
    return NSMakeRect(g.x(), screenHeight - g.y() - g.height(), g.width(), g.height());
}

// The frame holds the window's decorations, as frame() gives it, so that a frame set back is the same frame; Qt
// places the inside.
void NSWindow::setFrame(NSRect frame, bool)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    int screenHeight = screen ? screen->geometry().height() : 0;
    QRect outer = m_widget->frameGeometry(), inner = m_widget->geometry();
    QMargins decorations(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    QRect wanted(int(std::lround(frame.origin.x)), int(std::lround(screenHeight - frame.origin.y - frame.size.height)),
                 int(std::lround(frame.size.width)), int(std::lround(frame.size.height)));
    m_widget->setGeometry(wanted.marginsRemoved(decorations));
}

void NSWindow::setContentSize(NSSize size)
{
    m_widget->resize(int(std::lround(size.width)), int(std::lround(size.height)));
}

void NSWindow::center()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect available = screen->availableGeometry();
    QRect g = m_widget->frameGeometry();
    // A little above the middle, as the platform places a centred window.
    m_widget->move(available.x() + (available.width() - g.width()) / 2,
                   available.y() + (available.height() - g.height()) / 3);
}

void NSWindow::setContentAspectRatio(NSSize ratio)
{
    m_aspectRatio = ratio;
    m_widget->setAspectRatio(ratio.width, ratio.height);
}

void NSWindow::setLevel(NSWindowLevel level)
{
    m_level = level;
    applyLevel(m_widget, level);
}

void NSWindow::makeKeyAndOrderFront(id sender)
{
    orderFront(sender);
    makeKeyWindow();
    makeMainWindow();
}

void NSWindow::orderFront(id)
{
    m_widget->show();
    m_widget->raise();
    if (!m_firstResponder || m_firstResponder == this) {
        if (m_initialFirstResponder)
            makeFirstResponder(m_initialFirstResponder);
    }
}

void NSWindow::beginSheet(NSWindow* sheet, std::function<void(NSModalResponse)> handler)
{
    if (!sheet || m_sheet)
        return;
    sheet->retain();
    m_sheet = sheet;
    m_sheetHandler = std::move(handler);
    QWidget* widget = sheet->widget();
    widget->setParent(m_widget, widget->windowFlags() | Qt::Sheet);
    widget->setWindowModality(Qt::WindowModal);
    sheet->makeKeyAndOrderFront(nullptr);
}

void NSWindow::endSheet(NSWindow* sheet, NSModalResponse code)
{
    if (!sheet || sheet != m_sheet)
        return;
    m_sheet = nullptr;
    auto handler = std::move(m_sheetHandler);
    sheet->orderOut(nullptr);
    // A top-level window of its own again, so that it never goes with this window's widget.
    QWidget* widget = sheet->widget();
    widget->setWindowModality(Qt::NonModal);
    widget->setParent(nullptr, widget->windowFlags() & ~Qt::Sheet);
    makeKeyWindow();
    if (handler)
        handler(code);
    sheet->release();
}

void NSWindow::orderOut(id)
{
    m_widget->hide();
    resignKeyAndMain();
}

void NSWindow::close()
{
    if (m_delegate)
        m_delegate->windowWillClose(this);
    m_widget->hide();
    resignKeyAndMain();
    NSApp->windowClosed(this);
    if (m_releasedWhenClosed)
        release();
}

void NSWindow::closedByWidget()
{
    close();
}

void NSWindow::performClose(id)
{
    if (m_delegate && !m_delegate->windowShouldClose(this)) {
        NSBeep();
        return;
    }
    close();
}

bool NSWindow::isVisible() const
{
    return m_widget->isVisible();
}

bool NSWindow::isKeyWindow() const
{
    return NSApp && NSApp->keyWindow() == this;
}

bool NSWindow::isMainWindow() const
{
    return NSApp && NSApp->mainWindow() == this;
}

void NSWindow::makeKeyWindow()
{
    if (!canBecomeKeyWindow())
        return;
    m_widget->activateWindow();
    NSApp->setKeyWindow(this);
}

void NSWindow::makeMainWindow()
{
    if (canBecomeMainWindow())
        NSApp->setMainWindow(this);
}

// Qt has made the window active: asking it again would take the activation back from a modal panel over it, which
// gives it back, without end.
void NSWindow::becameActive()
{
    if (canBecomeKeyWindow())
        NSApp->setKeyWindow(this);
    makeMainWindow();
}

void NSWindow::resignKeyAndMain()
{
    if (isKeyWindow())
        NSApp->setKeyWindow(nullptr);
    if (isMainWindow())
        NSApp->setMainWindow(nullptr);
}

bool NSWindow::makeFirstResponder(NSResponder* responder)
{
    if (responder == m_firstResponder) {
        // Qt's focus may have gone to one of its own controls by a click meanwhile.
        if (auto* view = dynamic_cast<NSView*>(responder))
            view->widget()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (m_firstResponder && !m_firstResponder->resignFirstResponder())
        return false;
    // Whether a view accepts first-responder status counts for a click (the view's widget asks it), not here.
    if (responder && responder != this && !responder->becomeFirstResponder()) {
        m_firstResponder = this;
        return false;
    }
    m_firstResponder = responder ? responder : this;
    if (auto* view = dynamic_cast<NSView*>(m_firstResponder)) {
        view->widget()->setFocus(Qt::OtherFocusReason);
        view->setNeedsDisplay(true);  // the focus ring
    } else if (QWidget* focused = m_widget->focusWidget()) {
        focused->clearFocus();  // or the window's next activation would hand the old view its focus back
    }
    return true;
}

void NSWindow::selectNextKeyView(id)
{
    selectKeyView(true);
}

void NSWindow::selectPreviousKeyView(id)
{
    selectKeyView(false);
}

void NSWindow::selectKeyView(bool forward)
{
    NSView* current = currentKeyView();
    NSView* target = nullptr;
    if (current)
        target = forward ? current->nextValidKeyView() : current->previousValidKeyView();
    else if (m_initialFirstResponder && m_initialFirstResponder->canBecomeKeyView())
        target = m_initialFirstResponder;
    if (!target) {
        std::vector<NSView*> order = keyViewLoop(m_contentView, m_widget);
        auto at = std::find(order.begin(), order.end(), current);
        if (at == order.end())
            target = order.empty() ? nullptr : forward ? order.front() : order.back();
        else if (forward)
            target = std::next(at) == order.end() ? order.front() : *std::next(at);
        else
            target = at == order.begin() ? order.back() : *std::prev(at);
    }
    if (!target || !makeFirstResponder(target))
        return;
    // Drawn as a focus the keys moved, as Qt does for its own Tab.
    m_widget->setAttribute(Qt::WA_KeyboardFocusChange);
    target->widget()->update();
}

// Qt's focus, which a click on one of Qt's own controls moves without the window hearing, else the first responder.
NSView* NSWindow::currentKeyView() const
{
    for (const QWidget* focused = m_widget->focusWidget(); focused && focused != m_widget;
         focused = focused->parentWidget()) {
        if (NSView* view = viewOfWidget(focused))
            return view;
    }
    return dynamic_cast<NSView*>(m_firstResponder);
}

NSView* NSWindow::viewOfWidget(const QWidget* widget) const
{
    NSView* found = nullptr;
    forEachView(m_contentView, [&found, widget](NSView* view) {
        if (view->widget() == widget)
            found = view;
    });
    return found;
}

bool NSWindow::performKeyEquivalent(NSEvent* event)
{
    return m_contentView && m_contentView->performKeyEquivalent(event);
}

void NSWindow::keyDown(NSEvent* event)
{
    std::u16string characters = event->characters()->utf16();
    if (characters == std::u16string(1, NSTabCharacter))
        selectKeyView(!(event->modifierFlags() & NSShiftKeyMask));
    else if (characters == std::u16string(1, NSBackTabCharacter))
        selectKeyView(false);
    else
        NSResponder::keyDown(event);
}

NSView* NSWindow::hitTest(NSPoint point) const
{
    // The view whose widget is the deepest to hold the point.
    NSView* found = viewOfWidget(m_widget->childAt(QPoint(int(point.x), int(m_widget->height() - point.y))));
    return found ? found : m_contentView;
}

// The mouse goes to the widget under it through Qt's own delivery, as Qt's test input does (a modal window does not
// hold it back): the widget's focus policy decides the keyboard focus, and the pressed widget keeps the drag and
// the release.
void NSWindow::sendEvent(NSEvent* event)
{
    switch (event->type()) {
    case NSKeyDown:
        if (!performKeyEquivalent(event))
            (m_firstResponder ? m_firstResponder : this)->keyDown(event);
        break;
    case NSKeyUp:
        (m_firstResponder ? m_firstResponder : this)->keyUp(event);
        break;
    case NSLeftMouseDown: sendMouse(event, QEvent::MouseButtonPress, Qt::LeftButton); break;
    case NSLeftMouseDragged: sendMouse(event, QEvent::MouseMove, Qt::LeftButton); break;
    case NSLeftMouseUp: sendMouse(event, QEvent::MouseButtonRelease, Qt::NoButton); break;
    case NSMouseMoved: sendMouse(event, QEvent::MouseMove, Qt::NoButton); break;
    case NSScrollWheel: hitTest(event->locationInWindow())->scrollWheel(event); break;
    default: break;
    }
}

void NSWindow::sendMouse(NSEvent* event, int type, int buttons)
{
    NSPoint p = event->locationInWindow();
    QPoint at(int(p.x), int(m_widget->height() - p.y));
    auto eventType = QEvent::Type(type);
    QWidget* target = m_widget->pressed ? m_widget->pressed.data() : m_widget->childAt(at);
    if (!target)
        target = m_widget;
    if (eventType == QEvent::MouseButtonPress)
        m_widget->pressed = target;
    else if (eventType == QEvent::MouseButtonRelease)
        m_widget->pressed = nullptr;
    QPointF local = target->mapFrom(m_widget, QPointF(at));
    Qt::MouseButton button = eventType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent mouse(eventType, local, target->mapToGlobal(local), button, Qt::MouseButtons(buttons), Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&mouse);  // as from the window system, so that Qt gives the focus
    QApplication::sendEvent(target, &mouse);
}
