// A slider that takes the keyboard focus, draws a focus ring and moves one unit per arrow key; up and down
// (and tab, back-tab) move the focus along the window's key views.
#pragma once

#include <AppKit/AppKit.h>

class KeyboardControlledSlider : public NSSlider {
public:
    explicit KeyboardControlledSlider(NSRect frame = NSZeroRect) : NSSlider(frame) {}

    bool acceptsFirstResponder() override { return true; }
    bool needsPanelToBecomeKey() const { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void drawRect(NSRect dirtyRect) override;
    void keyDown(NSEvent* event) override;
    void moveLeft(id sender) override { step(-1); }
    void moveRight(id sender) override { step(+1); }
    void moveUp(id sender) override;
    void moveDown(id sender) override;
    void insertTab(id sender) override;
    void insertBacktab(id sender) override;

private:
    void step(int units);
};
