// The white-point choices: buttons whose on state is shown by a focus ring around them.
#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSImage.h>

class CustomButton : public NSButton {
public:
    explicit CustomButton(NSRect frame);
    ~CustomButton() override;

    // Places the button and its ring in the view.
    void placeIn(NSView* parent);
    bool isOn() const { return m_on; }
    void setOn(bool on);

private:
    NSView* m_ring;  // retained; drawn behind the button while on
    bool m_on = false;
};
