// A top-level window with a content view, a first responder and a delegate; stands over a Qt top-level widget.
#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>

#include <functional>

class NSWindow;
class NSNotification;
class QWidget;
namespace AppKit {
class WindowWidget;
}

// What a window tells its delegate; each does nothing unless overridden.
class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    virtual bool windowShouldClose(NSWindow* sender) { return true; }
    virtual void windowWillClose(NSWindow* window) {}
    virtual void windowDidBecomeKey(NSWindow* window) {}
    virtual void windowDidResignKey(NSWindow* window) {}
    virtual void windowDidBecomeMain(NSWindow* window) {}
    virtual void windowDidResignMain(NSWindow* window) {}
    virtual void windowDidResize(NSWindow* window) {}
};

typedef NSUInteger NSWindowStyleMask;
enum : NSUInteger { NSBorderlessWindowMask = 0, NSTitledWindowMask = 1, NSClosableWindowMask = 2,
                    NSMiniaturizableWindowMask = 4, NSResizableWindowMask = 8 };
typedef NSUInteger NSBackingStoreType;
enum : NSUInteger { NSBackingStoreBuffered = 2 };
typedef NSInteger NSWindowLevel;
enum : NSInteger { NSNormalWindowLevel = 0, NSFloatingWindowLevel = 3, NSModalPanelWindowLevel = 8,
                   NSPopUpMenuWindowLevel = 101, NSScreenSaverWindowLevel = 1000 };

class NSWindow : public NSResponder {
public:
    NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing = NSBackingStoreBuffered,
             bool defer = false);
    ~NSWindow() override;

    NSView* contentView() const { return m_contentView; }
    void setContentView(NSView* view);
    NSString* title() const;
    void setTitle(NSString* title);
    NSRect frame() const;
    void setFrame(NSRect frame, bool display);
    void setContentSize(NSSize size);
    void center();
    void setContentAspectRatio(NSSize ratio);
    NSSize contentAspectRatio() const { return m_aspectRatio; }
    NSWindowLevel level() const { return m_level; }
    void setLevel(NSWindowLevel level);

    NSWindowDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSWindowDelegate* delegate) { m_delegate = delegate; }

    void makeKeyAndOrderFront(id sender);
    void orderFront(id sender);
    void orderOut(id sender);
    void close();
    // As the close button: asks the delegate first.
    void performClose(id sender);
    bool isVisible() const;
    bool isKeyWindow() const;
    bool isMainWindow() const;
    void makeKeyWindow();
    void makeMainWindow();
    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }
    void setReleasedWhenClosed(bool released) { m_releasedWhenClosed = released; }

    // A sheet: `sheet` shown on this window, which takes no input until endSheet, when the handler gets the code.
    void beginSheet(NSWindow* sheet, std::function<void(NSModalResponse)> handler = {});
    void endSheet(NSWindow* sheet, NSModalResponse code = NSModalResponseStop);
    NSWindow* attachedSheet() const { return m_sheet; }

    NSResponder* firstResponder() const { return m_firstResponder; }
    bool makeFirstResponder(NSResponder* responder);
    // Tab and back-tab: the next view of the key-view loop, or, where none is set, of the window's views that can
    // take the keys in reading order (rows from the top, each from the left), round from the end to the start. Views
    // linked by setNextKeyView come in that order at the place of the first of them, so a chain that ends (or
    // starts) leads on to the window's other views.
    void selectNextKeyView(id sender);
    void selectPreviousKeyView(id sender);
    NSView* initialFirstResponder() const { return m_initialFirstResponder; }
    void setInitialFirstResponder(NSView* view) { m_initialFirstResponder = view; }

    // Offers a key to the window's views as their key equivalent (Return to the default button); whether one took it.
    bool performKeyEquivalent(NSEvent* event);
    // Tab and back-tab that no view took move the keys along; other keys beep.
    void keyDown(NSEvent* event) override;

    // Delivers an event as the system would: a key equivalent to the view whose it is, other keys to the first
    // responder, the mouse to the view under it (a press makes that view the first responder when it accepts).
    void sendEvent(NSEvent* event);
    NSView* hitTest(NSPoint pointInWindow) const;

    // AppKit's own.
    AppKit::WindowWidget* widget() const { return m_widget; }
    void becameActive();
    void closedByWidget();

private:
    void resignKeyAndMain();
    void selectKeyView(bool forward);
    NSView* currentKeyView() const;
    NSView* viewOfWidget(const QWidget* widget) const;
    void sendMouse(NSEvent* event, int type, int buttons);  // a Qt event type and buttons
    void releaseContentView();

    AppKit::WindowWidget* m_widget;
    NSView* m_contentView = nullptr;  // retained
    NSResponder* m_firstResponder = nullptr;
    NSView* m_initialFirstResponder = nullptr;
    NSWindowDelegate* m_delegate = nullptr;
    NSWindowLevel m_level = NSNormalWindowLevel;
    NSSize m_aspectRatio;
    bool m_releasedWhenClosed = false;
    NSWindow* m_sheet = nullptr;  // retained while shown
    std::function<void(NSModalResponse)> m_sheetHandler;
};
