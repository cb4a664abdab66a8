// A slider: a value between limits, set by dragging the knob or by the arrow keys; subclasses draw their own.
#pragma once

#include <AppKit/NSControl.h>

class NSSlider : public NSControl {
public:
    explicit NSSlider(NSRect frame = NSZeroRect);

    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);
    // The step of the arrow keys; 0 (the default) steps a twentieth of the range.
    double altIncrementValue() const { return m_altIncrement; }
    void setAltIncrementValue(double value) { m_altIncrement = value; }
    bool isVertical() const { return frame().size.height > frame().size.width; }
    void setNumberOfTickMarks(NSInteger count) { m_tickMarks = count; }
    NSInteger numberOfTickMarks() const { return m_tickMarks; }
    void setAllowsTickMarkValuesOnly(bool only) { m_tickValuesOnly = only; }
    // The knob's rectangle for the current value, in the slider's (flipped) coordinates.
    NSRect knobRect() const;
    CGFloat knobThickness() const { return 12; }

    double doubleValue() const override { return m_value; }
    void setDoubleValue(double value) override;
    NSString* stringValue() const override;
    id objectValue() const override;

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() override { return isEnabled(); }
    // Draws the bar, the knob and, when the slider has the keyboard's focus, the focus ring.
    void drawRect(NSRect dirtyRect) override;
    void mouseDown(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    void keyDown(NSEvent* event) override;
    void moveLeft(id sender) override { step(-1); }
    void moveDown(id sender) override { step(-1); }
    void moveRight(id sender) override { step(+1); }
    void moveUp(id sender) override { step(+1); }

private:
    void step(int direction);
    void setValueFromPoint(NSPoint pointInWindow);
    double clamped(double value) const;

    double m_min = 0, m_max = 1, m_value = 0, m_altIncrement = 0;
    NSInteger m_tickMarks = 0;
    bool m_tickValuesOnly = false;
};
