// Progress bars over QProgressBar, in thousandths of the range.
#include <AppKit/NSProgressIndicator.h>

#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kSteps = 1000;
}

NSProgressIndicator::NSProgressIndicator(NSRect frame) : NSView(frame, new QProgressBar)
{
    bar()->setTextVisible(false);
    update();
}

QProgressBar* NSProgressIndicator::bar() const
{
    return static_cast<QProgressBar*>(widget());
}

void NSProgressIndicator::setMinValue(double value)
{
    m_min = value;
    update();
}

void NSProgressIndicator::setMaxValue(double value)
{
    m_max = value;
    update();
}

void NSProgressIndicator::setDoubleValue(double value)
{
    m_value = value;
    update();
}

void NSProgressIndicator::setIndeterminate(bool indeterminate)
{
    m_indeterminate = indeterminate;
    update();
}

void NSProgressIndicator::startAnimation(id)
{
    m_animating = true;
    update();
}

void NSProgressIndicator::stopAnimation(id)
{
    m_animating = false;
    update();
}

// Qt shows a busy bar for an empty range: an indeterminate indicator has one only while it animates.
void NSProgressIndicator::update()
{
    if (m_indeterminate) {
        bar()->setRange(0, m_animating ? 0 : kSteps);
        bar()->setValue(0);
        return;
    }
    bar()->setRange(0, kSteps);
    double fraction = m_max > m_min ? (std::clamp(m_value, m_min, m_max) - m_min) / (m_max - m_min) : 0;
    bar()->setValue(int(std::lround(fraction * kSteps)));
}
