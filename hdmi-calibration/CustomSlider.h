// The calibration's sliders: steps of one by keyboard, a wide focus ring, and up and down (or tab and back-tab)
// moving between them as between fields.
#pragma once

#include <AppKit/NSSlider.h>

class CustomSlider : public NSSlider {
public:
    explicit CustomSlider(NSRect frame);

    bool acceptsFirstResponder() override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void drawRect(NSRect dirtyRect) override;
    void keyDown(NSEvent* event) override;
    void moveUp(id sender) override;
    void moveDown(id sender) override;
    void insertTab(id sender) override;
    void insertBacktab(id sender) override;
};
