// The LED level meter of sixteen audio channels, with a falling peak-hold LED per channel.
#pragma once

#include "AudioProcessing.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSView.h>
#include <Foundation/NSTimer.h>

#include <cstdint>

class VuMeterClass : public NSView {
public:
    static constexpr int kColumns = 16;

    explicit VuMeterClass(NSRect frame);
    ~VuMeterClass() override;

    void drawRect(NSRect dirtyRect) override;
    // The player gives all 16 records of a block; the capture application as many as it meters.
    void setData(const AudioVuMeterValueMono* values) { setData(values, kColumns); }
    void setData(const AudioVuMeterValueMono* values, int numOfChannels);
    // Levels to nothing at once; a 10 ms timer then lets the held peaks fall.
    void setSilence();
    void timerFireMethod(NSTimer* timer);

    int32_t trackCount() const { return m_trackCount; }
    void setTrackCount(int32_t count) { m_trackCount = count; }
    NSTimer* repeatingTimer() const { return m_repeatingTimer; }
    void setRepeatingTimer(NSTimer* timer) { m_repeatingTimer = timer; }
    const AudioVuMeterValueMono& value(int column) const { return m_valueArray[column]; }
    float lastPeak(int column) const { return m_lastPeaks[column]; }

    // The LED index of a level: linear in dB from -40 (0) to 0 (count).
    int32_t _computeIndexFromDB(float db, float height, int32_t count) const;
    // LEDs in a column of the given meter height, and where yellow and red begin.
    int32_t ledCount(double meterHeight) const;
    static int32_t yellowLevel(int32_t count);
    static int32_t redLevel(int32_t count);
    // One column's held peak after a redraw that measured `peak`; the index to show.
    int32_t holdPeak(int column, int32_t peak);

private:
    void _drawTrackLevel(int32_t track, NSPoint location, int32_t count, int32_t level, int32_t peak,
                         int32_t yellow, int32_t red);
    void stopTimer();
    NSImage* ledImage(int32_t index, int32_t level, int32_t yellow, int32_t red) const;

    int32_t m_trackCount = 0;
    AudioVuMeterValueMono m_valueArray[kColumns];
    float m_lastPeaks[kColumns];
    int32_t m_lastPeaksTime[kColumns];
    NSRef<NSTimer> m_repeatingTimer;
    NSRef<NSImage> m_backgroundPtr, m_ledGreenOnPtr, m_ledGreenOffPtr, m_ledRedOnPtr, m_ledRedOffPtr,
        m_ledYellowOnPtr, m_ledYellowOffPtr, m_ledWhiteOnPtr, m_ledSpacingPtr;
};
