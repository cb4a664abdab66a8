// The box's QuickTime clock ('clok' 'HL40' 'VLNV'): its time is the board clock; every other clock call is the
// microsecond clock's.
#pragma once

#include <QuickTime/QuickTime.h>

#include "ClockDeviceHelper.h"
#include "VlnDeviceFinder.h"

class VlnClock {
public:
    // Throws its error as a long: the microsecond clock's, or -200 with no box or no answer from the driver.
    explicit VlnClock(ComponentInstance self);
    ~VlnClock();
    VlnClock(const VlnClock&) = delete;
    VlnClock& operator=(const VlnClock&) = delete;

    ComponentInstance microsecondClock() const { return m_microsecondClock; }
    ComponentResult target(ComponentInstance target);
    ComponentResult getTime(TimeRecord* time) const;

private:
    ComponentInstance m_self;
    ComponentInstance m_target;
    ComponentInstance m_microsecondClock = nullptr;
    VlnDeviceFinder m_finder;
    ClockDeviceHelper m_device;
    uint32_t m_scale = 0;
};

// The routines of the selector table, each with the instance storage first.
ComponentResult VlnClockCanDo(VlnClock* clock, SInt16 selector);
ComponentResult VlnClockVersion(VlnClock* clock);
ComponentResult VlnClockGetTime(VlnClock* clock, TimeRecord* time);
