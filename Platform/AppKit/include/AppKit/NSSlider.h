// A slider: a value between limits, set by dragging the knob or by the arrow keys; subclasses draw their own.
#pragma once

#include <AppKit/NSControl.h>

class NSSlider;

// Draws a slider's bar and knob; a subclass given to `setCell` draws them its own way.
class NSSliderCell : public NSObject {
public:
    // The bar's rectangle is the slider's bounds; the knob's is `knobRect`; both in the slider's coordinates.
    virtual void drawBarInside(NSRect rect, bool flipped);
    virtual void drawKnob(NSRect knobRect);
    NSSlider* controlView() const { return m_controlView; }
    bool isEnabled() const;

    // AppKit's own.
    void setControlView(NSSlider* slider) { m_controlView = slider; }

private:
    NSSlider* m_controlView = nullptr;
};

class NSSlider : public NSControl {
public:
    explicit NSSlider(NSRect frame = NSZeroRect);
    ~NSSlider() override;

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
    // A cell of the program's that draws bar and knob in place of the style's (retained).
    NSSliderCell* cell() const { return m_cell; }
    void setCell(NSSliderCell* cell);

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
    NSRef<NSSliderCell> m_cell;
    bool m_tickValuesOnly = false;
};
