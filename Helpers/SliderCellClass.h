// A slider cell that draws its bar and knob from the application's images, dimmed when disabled.
#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSSlider.h>

class SliderCellClass : public NSSliderCell {
public:
    void drawKnob(NSRect knobRect) override;
    void drawBarInside(NSRect rect, bool flipped) override;

private:
    CGFloat opacity() const { return isEnabled() ? 1.0 : 0.6; }

    NSRef<NSImage> m_knobImagePtr, m_bgImagePtr;
};
