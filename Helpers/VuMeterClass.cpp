// The LED level meter of sixteen audio channels, with a falling peak-hold LED per channel.
#include "VuMeterClass.h"

#include <algorithm>
#include <cmath>

namespace {
// Neither level lights an LED: -40 dB computes to index 0, and anything below is cut to 0.
constexpr float kRestingDb = -40.0f;
constexpr float kSilentDb = -41.0f;

NSImage* bundleImage(const char* name)
{
    return NSImage::imageNamed(NSString::string(name));
}

// With both the red LED and the spacing image missing, the LED step becomes 0, which the callers
// test before dividing.
double heightOf(const NSImage* image)
{
    return image ? image->size().height : 0;
}
}  // namespace

VuMeterClass::VuMeterClass(NSRect frame) : NSView(frame)
{
    for (int t = 0; t < kColumns; ++t) {
        m_valueArray[t] = {kRestingDb, kRestingDb, false};
        // holdPeak later keeps LED indexes here, not decibels; starting below 0 lets the first
        // measured index replace this value.
        m_lastPeaks[t] = kRestingDb;
        m_lastPeaksTime[t] = 0;
    }
    m_backgroundPtr = bundleImage("VuMeterBackground");
    m_ledGreenOnPtr = bundleImage("LedGreenOn");
    m_ledGreenOffPtr = bundleImage("LedGreenOff");
    m_ledRedOnPtr = bundleImage("LedRedOn");
    m_ledRedOffPtr = bundleImage("LedRedOff");
    m_ledYellowOnPtr = bundleImage("LedYellowOn");
    m_ledYellowOffPtr = bundleImage("LedYellowOff");
    m_ledWhiteOnPtr = bundleImage("LedWhiteOn");
    m_ledSpacingPtr = bundleImage("LedSpacing");
}

VuMeterClass::~VuMeterClass()
{
    // The run loop retains a scheduled timer and its block holds a bare this, so a timer left
    // running would call into a destroyed meter.
    stopTimer();
}

void VuMeterClass::stopTimer()
{
    if (m_repeatingTimer)
        m_repeatingTimer->invalidate();
    m_repeatingTimer = nullptr;
}

void VuMeterClass::setData(const AudioVuMeterValueMono* values, int numOfChannels)
{
    // Records past the sixteenth are ignored; with fewer, the remaining columns keep their earlier
    // values.
    int count = std::clamp(numOfChannels, 0, int(kColumns));
    std::copy(values, values + count, m_valueArray);
    stopTimer();
    setNeedsDisplay(true);
}

void VuMeterClass::setSilence()
{
    for (auto& value : m_valueArray)
        value = {kSilentDb, kSilentDb, false};
    setNeedsDisplay(true);
    // Ends a timer from an earlier call first, so two never run for one meter.
    stopTimer();
    // A block rather than a target: the timer must not keep the meter alive, the meter ends it.
    m_repeatingTimer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [this](NSTimer* timer) {
        timerFireMethod(timer);
    });
}

// Only asks for a redraw; the peaks themselves fall in holdPeak, called from drawRect, so the test
// below sees what the last redraw left.
void VuMeterClass::timerFireMethod(NSTimer*)
{
    setNeedsDisplay(true);
    // Tests for 0 or less because a held value can dip to -1 between redraws.
    if (std::all_of(std::begin(m_lastPeaks), std::end(m_lastPeaks), [](float peak) { return peak <= 0; }))
        stopTimer();
}

int32_t VuMeterClass::_computeIndexFromDB(float db, float height, int32_t count) const
{
    if (db >= 0)
        return count;
    if (db < -40)
        return 0;
    double step = heightOf(m_ledRedOnPtr) + heightOf(m_ledSpacingPtr);
    // With a step of 10 and a height of 200, -20 dB gives (-0.5 + 1) * 200 / 10 = 10, so LEDs 0 to
    // 9 light.
    return step > 0 ? int32_t((double(db) / 40 + 1) * double(height) / step) : 0;
}

// Rounds down to whole LEDs: height 205 with a step of 10 gives 20.
int32_t VuMeterClass::ledCount(double meterHeight) const
{
    double step = heightOf(m_ledRedOnPtr) + heightOf(m_ledSpacingPtr);
    return step > 0 && meterHeight > 0 ? int32_t(meterHeight / step) : 0;
}

// Yellow begins 12 dB below the top of the 40 dB scale: for 20 LEDs, 20 - 240 / 40 = 14.
int32_t VuMeterClass::yellowLevel(int32_t count)
{
    return int32_t(float(count) + float(12 * count) / -40.0f);
}

// Red begins 6 dB below the top: for 20 LEDs, 20 - 120 / 40 = 17, leaving 14 to 16 yellow.
int32_t VuMeterClass::redLevel(int32_t count)
{
    return int32_t(float(count) + float(6 * count) / -40.0f);
}

int32_t VuMeterClass::holdPeak(int t, int32_t peak)
{
    if (float(peak) > m_lastPeaks[t]) {
        m_lastPeaks[t] = float(peak);
        m_lastPeaksTime[t] = 0;
        return peak;
    }
    // A held peak falls one LED every second redraw.
    if (m_lastPeaksTime[t]++ > 0) {
        // A peak set to 10 shows 10 on the next redraw, 9 on the one after, then 9 and 8, as long
        // as nothing higher is measured.
        m_lastPeaks[t] -= 1.0f;
        m_lastPeaksTime[t] = 0;
    }
    return int32_t(m_lastPeaks[t]);
}

// Computes the LED count and colour limits once for all columns, then for each channel turns level
// and peak into LED indexes and draws the column. The spacing image supplies both the gap between
// LEDs, by its height, and the distance between columns, by its width.
void VuMeterClass::drawRect(NSRect)
{
    NSRect b = bounds();
    if (m_backgroundPtr)
        m_backgroundPtr->drawInRect(b, NSZeroRect, NSCompositeSourceOver, 1.0);
    NSRect r = NSMakeRect(b.origin.x + 5, b.origin.y + 8, b.size.width - 10, b.size.height - 16);
    double height = r.size.height - 1;
    int32_t count = ledCount(height);
    int32_t yellow = yellowLevel(count), red = redLevel(count);
    double pitch = m_ledSpacingPtr ? m_ledSpacingPtr->size().width : 0;
    double x = r.origin.x;
    for (int t = 0; t < kColumns; ++t) {
        int32_t level = _computeIndexFromDB(m_valueArray[t].VuResult, float(height), count);
        // holdPeak changes state, so it must run once per column per redraw; a second call would
        // make the peak fall faster.
        int32_t shownPeak = holdPeak(t, _computeIndexFromDB(m_valueArray[t].peakResult, float(height), count));
        _drawTrackLevel(t, NSMakePoint(x, r.origin.y), count, level, shownPeak, yellow, red);
        x += pitch;
        if (t == 7)
            x += pitch;  // two groups of eight
    }
}

// The tests run from the bottom colour up and rely on yellow not exceeding red.
NSImage* VuMeterClass::ledImage(int32_t i, int32_t level, int32_t yellow, int32_t red) const
{
    bool on = i < level;
    if (i < yellow)
        return on ? m_ledGreenOnPtr : m_ledGreenOffPtr;
    if (i < red)
        return on ? m_ledYellowOnPtr : m_ledYellowOffPtr;
    return on ? m_ledRedOnPtr : m_ledRedOffPtr;
}

void VuMeterClass::_drawTrackLevel(int32_t, NSPoint location, int32_t count, int32_t level, int32_t peak,
                                   int32_t yellow, int32_t red)
{
    // These two images set the geometry, so nothing is drawn without them; another missing image
    // only leaves its own LEDs blank.
    if (!m_ledRedOnPtr || !m_ledSpacingPtr)
        return;
    NSSize led = m_ledRedOnPtr->size();
    double gap = m_ledSpacingPtr->size().height;
    NSPoint p = location;
    for (int32_t i = 0; i < count; ++i) {
        // The lowest LED never shows the peak.
        NSImage* image = i == peak && i != 0 ? m_ledWhiteOnPtr.get() : ledImage(i, level, yellow, red);
        if (image)
            image->drawInRect(NSMakeRect(p.x, p.y, led.width, led.height), NSZeroRect, NSCompositeSourceOver, 1.0);
        // In a view's default, unflipped coordinates y grows upward, so LED 0 is the lowest.
        p.y += led.height;
        // No spacing follows the top LED.
        if (i + 1 < count) {
            m_ledSpacingPtr->drawInRect(NSMakeRect(p.x, p.y, led.width, led.height), NSZeroRect,
                                        NSCompositeSourceOver, 1.0);
            p.y += gap;
        }
    }
}
