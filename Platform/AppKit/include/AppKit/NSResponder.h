// The responder chain: events a responder does not handle go to its next responder.
#pragma once

#include <AppKit/NSEvent.h>
#include <Foundation/NSArray.h>

class NSResponder : public NSObject {
public:
    NSResponder();
    ~NSResponder() override;

    NSResponder* nextResponder() const { return m_nextResponder; }
    void setNextResponder(NSResponder* responder) { m_nextResponder = responder; }

    virtual bool acceptsFirstResponder() { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // Each passes the event to the next responder; the last responder drops it (a key beeps).
    virtual void mouseDown(NSEvent* event);
    virtual void mouseDragged(NSEvent* event);
    virtual void mouseUp(NSEvent* event);
    virtual void rightMouseDown(NSEvent* event);
    virtual void mouseMoved(NSEvent* event);
    virtual void mouseEntered(NSEvent* event);
    virtual void mouseExited(NSEvent* event);
    virtual void scrollWheel(NSEvent* event);
    virtual void keyDown(NSEvent* event);
    virtual void keyUp(NSEvent* event);

    // Turns key events into insertText or the standard commands below (arrows, tab, back-tab, return, escape,
    // delete), as the system's key bindings do.
    void interpretKeyEvents(NSArray* events);
    virtual void insertText(NSString* text);
    // The command's name as Cocoa spells the selector ("moveLeft:"); runs the matching method.
    virtual void doCommandBySelector(const std::string& selector);

    virtual void moveLeft(id sender);
    virtual void moveRight(id sender);
    virtual void moveUp(id sender);
    virtual void moveDown(id sender);
    virtual void insertTab(id sender);
    virtual void insertBacktab(id sender);
    virtual void insertNewline(id sender);
    virtual void cancelOperation(id sender);
    virtual void deleteBackward(id sender);
    virtual void pageUp(id sender);
    virtual void pageDown(id sender);

private:
    NSResponder* m_nextResponder = nullptr;  // not retained, as on the platform
};

void NSBeep();
