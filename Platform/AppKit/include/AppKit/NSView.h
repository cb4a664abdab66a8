// A rectangle of a window that draws itself and takes the events inside it; stands over a Qt widget.
#pragma once

#include <AppKit/NSResponder.h>

#include <memory>
#include <vector>

class NSWindow;
class NSBitmapImageRep;
class NSTrackingArea;
class QWidget;  // AppKit's own business: programs never touch it
namespace AppKit {
class ViewWidget;
}

typedef NSUInteger NSAutoresizingMaskOptions;
enum : NSUInteger { NSViewNotSizable = 0, NSViewMinXMargin = 1, NSViewWidthSizable = 2, NSViewMaxXMargin = 4,
                    NSViewMinYMargin = 8, NSViewHeightSizable = 16, NSViewMaxYMargin = 32 };

class NSView : public NSResponder {
public:
    explicit NSView(NSRect frame = NSZeroRect);
    ~NSView() override;

    NSRect frame() const { return m_frame; }
    void setFrame(NSRect frame);
    void setFrameOrigin(NSPoint origin);
    void setFrameSize(NSSize size);
    NSRect bounds() const { return NSMakeRect(0, 0, m_frame.size.width, m_frame.size.height); }
    virtual bool isFlipped() const { return false; }

    NSView* superview() const { return m_superview; }
    NSArray* subviews() const;
    void addSubview(NSView* view);
    void removeFromSuperview();
    void replaceSubview(NSView* old, NSView* replacement);
    NSWindow* window() const;
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    // Hidden itself, inside a hidden view, or on a tab view's page that is not in front.
    bool isHiddenOrHasHiddenAncestor() const;
    // The text shown while the pointer rests over the view; nil for none.
    NSString* toolTip() const;
    void setToolTip(NSString* text);
    void setAutoresizingMask(NSAutoresizingMaskOptions mask) { m_autoresizingMask = mask; }

    // Drawing: drawRect runs with a current graphics context (NSGraphicsContext) over the view.
    virtual void drawRect(NSRect dirtyRect);
    void setNeedsDisplay(bool needed);
    void setNeedsDisplayInRect(NSRect rect);
    void display();
    NSBitmapImageRep* bitmapImageRepForCachingDisplayInRect(NSRect rect);
    void cacheDisplayInRect(NSRect rect, NSBitmapImageRep* rep);

    // Points between this view and another (nil: the window's base coordinates).
    NSPoint convertPointFromView(NSPoint point, const NSView* view) const;
    NSPoint convertPointToView(NSPoint point, const NSView* view) const;
    NSRect convertRectToView(NSRect rect, const NSView* view) const;

    // The key-view loop.
    NSView* nextKeyView() const { return m_nextKeyView; }
    void setNextKeyView(NSView* view);
    NSView* previousKeyView() const { return m_previousKeyView; }
    NSView* nextValidKeyView() const;
    NSView* previousValidKeyView() const;
    virtual bool canBecomeKeyView();
    // Offers a key to the views inside, which may take it as their key equivalent; whether one did.
    virtual bool performKeyEquivalent(NSEvent* event);

    // Tracking areas: mouseEntered, mouseExited and mouseMoved while the pointer is over the view.
    void addTrackingArea(NSTrackingArea* area);
    void removeTrackingArea(NSTrackingArea* area);
    NSArray* trackingAreas() const;
    virtual void updateTrackingAreas() {}

    // Insert text moves the key view on, as a plain view does.
    void insertTab(id sender) override;
    void insertBacktab(id sender) override;

    // AppKit's own: the widget the view stands over and the window that holds it.
    QWidget* widget() const;
    void attachToWindow(NSWindow* window);
    // Where this view's y-up coordinates map onto its widget's y-down ones.
    NSPoint pointFromWidget(double x, double y) const;

protected:
    // Controls stand over Qt's own widgets: they hand theirs in place of the drawing widget.
    explicit NSView(NSRect frame, QWidget* widget);
    // Puts `widget` where the current one is (same parent, place and visibility) and deletes the old one.
    void replaceWidget(QWidget* widget);

private:
    void adoptWidget(QWidget* widget);
    void placeWidget();
    NSRect frameInWidgetCoordinates() const;
    void setWindowRecursively(NSWindow* window);

    NSRect m_frame;
    NSView* m_superview = nullptr;
    std::vector<NSView*> m_subviews;  // retained
    NSWindow* m_window = nullptr;
    NSView* m_nextKeyView = nullptr;
    NSView* m_previousKeyView = nullptr;
    bool m_hidden = false;
    NSAutoresizingMaskOptions m_autoresizingMask = 0;
    std::vector<NSTrackingArea*> m_trackingAreas;  // retained
    QWidget* m_widget;
};
