// Views over Qt widgets: frames in the superview's y-up coordinates, drawing, the key-view loop.
#include <AppKit/NSView.h>

#include "ViewWidget.h"
#include "WindowWidget.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Keeps a tree of views in step with a parallel tree of Qt widgets. A view retains its subviews
// and owns its widget; addSubview and removeFromSuperview change both trees, the responder link
// and the window pointer together. Frames are held in the superview's coordinates, and placeWidget
// turns them into Qt's top-down geometry when a frame, a superview or an unflipped superview's
// size changes. Drawing requests and point conversions make the same flip with the view's own
// height.
NSView::NSView(NSRect frame) : NSView(frame, new AppKit::ViewWidget(this)) {}

NSView::NSView(NSRect frame, QWidget* widget) : m_frame(frame), m_widget(nullptr)
{
    adoptWidget(widget);
    placeWidget();
}

// The view owns its widget. A Qt container the widget was lent to (an alert's button box) may delete it first:
// the view then forgets it.
void NSView::adoptWidget(QWidget* widget)
{
    m_widget = widget;
    // The view is no QObject, so the connection hangs on the widget and the lambda holds a bare
    // pointer to the view: whoever drops the widget must disconnect first. The comparison keeps a
    // widget already replaced from clearing its successor.
    QObject::connect(widget, &QObject::destroyed, widget, [this, widget] {
        if (m_widget == widget)
            m_widget = nullptr;
    });
}

NSView::~NSView()
{
    if (auto* view = dynamic_cast<AppKit::ViewWidget*>(m_widget))
        view->forget();
    // Subviews that live on keep their widgets: those leave this view's widget before it goes.
    for (NSView* subview : m_subviews) {
        subview->m_superview = nullptr;
        if (subview->m_widget)
            subview->m_widget->setParent(nullptr);
        // Balances the retain in addSubview. A subview with no other owner is destroyed here, its
        // widget already out of this one.
        subview->release();
    }
    for (NSTrackingArea* area : m_trackingAreas)
        area->release();
    if (m_widget) {
        // Deleting the widget emits destroyed, which must not call back into a view halfway
        // through its own destructor.
        QObject::disconnect(m_widget, &QObject::destroyed, nullptr, nullptr);
        delete m_widget;
    }
}

QWidget* NSView::widget() const
{
    return m_widget;
}

void NSView::replaceWidget(QWidget* widget)
{
    QWidget* old = m_widget;
    widget->setParent(old->parentWidget());
    widget->setGeometry(old->geometry());
    // Shown unless the view or its widget was hidden: a window not yet on screen shows nothing visible yet.
    widget->setVisible(!m_hidden && !old->isHidden());
    // Qt deletes a widget's children with it, so the subviews' widgets have to move across before
    // the old widget is deleted.
    for (NSView* subview : m_subviews)
        subview->m_widget->setParent(widget);
    QObject::disconnect(old, &QObject::destroyed, nullptr, nullptr);
    adoptWidget(widget);
    delete old;
}

// With a superview 100 high, a frame at y 10 and 20 high gets its top at 100 - 10 - 20 = 70.
// Without a superview, or in a flipped one, the frame already serves as it is.
NSRect NSView::frameInWidgetCoordinates() const
{
    if (!m_superview || m_superview->isFlipped())
        return m_frame;
    double superHeight = m_superview->m_frame.size.height;
    return NSMakeRect(m_frame.origin.x, superHeight - m_frame.origin.y - m_frame.size.height, m_frame.size.width,
                      m_frame.size.height);
}

void NSView::placeWidget()
{
    NSRect r = frameInWidgetCoordinates();
    // Origin and size are rounded each on its own: x 0.5 and width 10.5 become 1 and 11. m_frame
    // keeps the fractions, so repeated placing adds up no error.
    m_widget->setGeometry(int(std::lround(r.origin.x)), int(std::lround(r.origin.y)),
                          int(std::lround(r.size.width)), int(std::lround(r.size.height)));
}

void NSView::setFrame(NSRect frame)
{
    NSSize old = m_frame.size;
    m_frame = frame;
    placeWidget();
    // Only the direct subviews need placing, as deeper ones are placed against parents whose size
    // has not changed. When the height goes from 100 to 150, a subview at y 10 and 20 high moves
    // from top 70 to top 120.
    if (isFlipped() || NSEqualSizes(old, frame.size))
        return;
    // Subviews keep their distance from the bottom edge, as y-up coordinates have it.
    for (NSView* subview : m_subviews)
        subview->placeWidget();
}

void NSView::setFrameOrigin(NSPoint origin)
{
    setFrame(NSRect{origin, m_frame.size});
}

void NSView::setFrameSize(NSSize size)
{
    setFrame(NSRect{m_frame.origin, size});
}

NSArray* NSView::subviews() const
{
    NSMutableArray* views = NSMutableArray::array();
    for (NSView* view : m_subviews)
        views->addObject(view);
    return views;
}

void NSView::addSubview(NSView* view)
{
    if (!view || view == this)
        return;
    // Taken before the view leaves its old superview, whose release may be the last. This
    // reference then belongs to the new superview. A view added again to the same superview moves
    // to the end of the list.
    view->retain();
    view->removeFromSuperview();
    m_subviews.push_back(view);
    view->m_superview = this;
    view->setNextResponder(this);
    view->m_widget->setParent(m_widget);
    // Needs m_superview set already, since the flip uses the superview's height and flippedness.
    view->placeWidget();
    // Qt hides a widget when its parent changes, so it has to be shown again unless the view
    // itself is hidden.
    view->m_widget->setVisible(!view->m_hidden);
    view->setWindowRecursively(m_window);
}

void NSView::removeFromSuperview()
{
    NSView* superview = m_superview;
    if (!superview)
        return;
    // Must come while m_window is still set: the window takes the keys itself rather than keep a
    // view that is leaving it.
    if (m_window && m_window->firstResponder() == this)
        m_window->makeFirstResponder(m_window);
    m_widget->hide();
    m_widget->setParent(nullptr);
    m_superview = nullptr;
    setNextResponder(nullptr);
    setWindowRecursively(nullptr);
    std::erase(superview->m_subviews, this);
    // Gives up the superview's reference, which may destroy this view, so nothing may touch a
    // member after it.
    release();
}

void NSView::replaceSubview(NSView* old, NSView* replacement)
{
    if (!old || old->m_superview != this)
        return;
    NSRef<NSView> keep(old);
    // A null replacement is ignored here, so the call then just removes the old view.
    addSubview(replacement);
    old->removeFromSuperview();
}

NSWindow* NSView::window() const
{
    return m_window;
}

void NSView::attachToWindow(NSWindow* window)
{
    setWindowRecursively(window);
}

// Each view stores its window, so a move must reach the whole subtree or deeper views would go on
// answering with the former window.
void NSView::setWindowRecursively(NSWindow* window)
{
    m_window = window;
    for (NSView* subview : m_subviews)
        subview->setWindowRecursively(window);
}

NSString* NSView::toolTip() const
{
    // Qt does not tell an empty tip from none, so a tip set to an empty string reads back as null.
    return m_widget->toolTip().isEmpty() ? nullptr : NSString::string(m_widget->toolTip().toStdString());
}

void NSView::setToolTip(NSString* text)
{
    m_widget->setToolTip(QString::fromStdString(text ? text->utf8() : std::string()));
}

void NSView::setHidden(bool hidden)
{
    // The view's own wish, kept apart from the widget's visibility, which also depends on its
    // ancestors. addSubview and replaceWidget apply it again.
    m_hidden = hidden;
    m_widget->setVisible(!hidden);
}

void NSView::drawRect(NSRect) {}

void NSView::setNeedsDisplay(bool needed)
{
    if (needed)
        m_widget->update();
}

void NSView::setNeedsDisplayInRect(NSRect rect)
{
    double y = isFlipped() ? rect.origin.y : m_frame.size.height - rect.origin.y - rect.size.height;
    // Rounded outwards to whole pixels, so that a partly covered pixel is repainted too: 10.4 to
    // 15.6 becomes 10 to 16.
    m_widget->update(QRectF(rect.origin.x, y, rect.size.width, rect.size.height).toAlignedRect());
}

void NSView::display()
{
    m_widget->repaint();
}

NSBitmapImageRep* NSView::bitmapImageRepForCachingDisplayInRect(NSRect rect)
{
    return NSAutoreleased<NSBitmapImageRep>(int(std::lround(rect.size.width)), int(std::lround(rect.size.height)));
}

// Renders the view and its subviews as they would appear on screen, without needing a screen.
void NSView::cacheDisplayInRect(NSRect rect, NSBitmapImageRep* rep)
{
    if (!rep)
        return;
    QImage& image = rep->image();
    // Clears what an earlier use of the rep left, and keeps places that no widget paints
    // transparent.
    image.fill(Qt::transparent);
    double y = isFlipped() ? rect.origin.y : m_frame.size.height - rect.origin.y - rect.size.height;
    QRect source = QRectF(rect.origin.x, y, rect.size.width, rect.size.height).toAlignedRect();
    QPainter painter(&image);
    m_widget->render(&painter, QPoint(), QRegion(source), QWidget::DrawChildren);
}

NSPoint NSView::pointFromWidget(double x, double y) const
{
    return NSMakePoint(x, isFlipped() ? y : m_frame.size.height - y);
}

NSPoint NSView::convertPointFromView(NSPoint point, const NSView* view) const
{
    // Both views must be in the same top-level widget, as mapTo and mapFrom work only through an
    // ancestor. A null view stands for window coordinates, y up from the bottom: y 50 in a window
    // 300 high is 250 for Qt.
    QWidget* top = m_widget->window();
    QPointF inTop = view ? QPointF(view->m_widget->mapTo(top, QPointF(point.x, view->isFlipped()
                                                                                  ? point.y
                                                                                  : view->m_frame.size.height - point.y)))
                         : QPointF(point.x, top->height() - point.y);
    QPointF local = m_widget->mapFrom(top, inTop);
    return pointFromWidget(local.x(), local.y());
}

NSPoint NSView::convertPointToView(NSPoint point, const NSView* view) const
{
    QWidget* top = m_widget->window();
    QPointF inTop = m_widget->mapTo(top, QPointF(point.x, isFlipped() ? point.y : m_frame.size.height - point.y));
    if (!view)
        return NSMakePoint(inTop.x(), top->height() - inTop.y());
    QPointF local = view->m_widget->mapFrom(top, inTop);
    return view->pointFromWidget(local.x(), local.y());
}

NSRect NSView::convertRectToView(NSRect rect, const NSView* view) const
{
    // Opposite corners are converted and sorted afterwards, because a change of flippedness swaps
    // top and bottom. From an unflipped view 100 high to a flipped one in the same place, y 10 to
    // 30 gives 90 and 70, hence y 70 and height 20.
    NSPoint a = convertPointToView(rect.origin, view);
    NSPoint b = convertPointToView(NSMakePoint(NSMaxX(rect), NSMaxY(rect)), view);
    return NSMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

void NSView::setNextKeyView(NSView* view)
{
    // Several views may name the same next view, but its back link holds only the latest, so it is
    // cleared only if it still points here.
    if (m_nextKeyView && m_nextKeyView->m_previousKeyView == this)
        m_nextKeyView->m_previousKeyView = nullptr;
    m_nextKeyView = view;
    if (view)
        view->m_previousKeyView = this;
}

bool NSView::isHiddenOrHasHiddenAncestor() const
{
    for (const NSView* view = this; view; view = view->m_superview) {
        if (view->m_hidden)
            return true;
    }
    // Catches what m_hidden does not know of, such as a tab page behind another that Qt has
    // hidden. isVisibleTo asks relative to the window, so a window not yet on screen does not make
    // its views count as hidden.
    return m_window && !m_widget->isVisibleTo(m_window->widget());
}

bool NSView::canBecomeKeyView()
{
    return acceptsFirstResponder() && m_window && !isHiddenOrHasHiddenAncestor();
}

bool NSView::performKeyEquivalent(NSEvent* event)
{
    // Subviews are asked in the order they were added, and the first to take the key ends the
    // search.
    return std::any_of(m_subviews.begin(), m_subviews.end(),
                       [event](NSView* view) { return !view->m_hidden && view->performKeyEquivalent(event); });
}

// The loop may hold views that cannot take the focus now: they are passed over, once round at most.
NSView* NSView::nextValidKeyView() const
{
    for (NSView* view = m_nextKeyView; view && view != this; view = view->m_nextKeyView) {
        if (view->canBecomeKeyView())
            return view;
    }
    // On null, the window's selectKeyView falls back on the loop it builds from reading order.
    return nullptr;
}

NSView* NSView::previousValidKeyView() const
{
    for (NSView* view = m_previousKeyView; view && view != this; view = view->m_previousKeyView) {
        if (view->canBecomeKeyView())
            return view;
    }
    return nullptr;
}

void NSView::insertTab(id sender)
{
    if (m_window)
        m_window->selectNextKeyView(sender);
}

void NSView::insertBacktab(id sender)
{
    if (m_window)
        m_window->selectPreviousKeyView(sender);
}

void NSView::addTrackingArea(NSTrackingArea* area)
{
    if (!area)
        return;
    area->retain();
    m_trackingAreas.push_back(area);
}

void NSView::removeTrackingArea(NSTrackingArea* area)
{
    // An area added twice is held twice, and one call takes out one entry with its one reference.
    // An area not held here is left alone, so no reference is released that was never taken.
    auto found = std::find(m_trackingAreas.begin(), m_trackingAreas.end(), area);
    if (found == m_trackingAreas.end())
        return;
    m_trackingAreas.erase(found);
    area->release();
}

NSArray* NSView::trackingAreas() const
{
    NSMutableArray* areas = NSMutableArray::array();
    for (NSTrackingArea* area : m_trackingAreas)
        areas->addObject(area);
    return areas;
}
