// A progress bar between limits, or an indeterminate one that animates.
#pragma once

#include <AppKit/NSView.h>

class QProgressBar;

class NSProgressIndicator : public NSView {
public:
    explicit NSProgressIndicator(NSRect frame = NSZeroRect);

    double minValue() const { return m_min; }
    void setMinValue(double value);
    double maxValue() const { return m_max; }
    void setMaxValue(double value);
    double doubleValue() const { return m_value; }
    void setDoubleValue(double value);
    // Goes through setDoubleValue, so an increment is treated just like a value set directly.
    void incrementBy(double delta) { setDoubleValue(m_value + delta); }
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate);
    void startAnimation(id sender);
    void stopAnimation(id sender);

private:
    QProgressBar* bar() const;
    void update();
    // The default limits make the value a percentage: incrementBy(25) from 0 asks for 25 of 100.
    double m_min = 0, m_max = 100, m_value = 0;
    // Indeterminate by default, so a caller with a value to show turns this off through
    // setIndeterminate.
    bool m_indeterminate = true;
    bool m_animating = false;
};
