// Clock components ('clok') and time bases: a time base's time runs at its rate by its master clock's time.
#pragma once

#include <QuickTime/Components.h>
#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { clockComponentType = 0x636C6F6B /* 'clok' */, systemMicrosecondClock = 0x6D696372 /* 'micr' */ };
enum {
    kClockGetTimeSelect = 0x1,
    kClockSetTimeBaseSelect = 0x8,
    kClockGetRateSelect = 0xA,
};
// The clock's time now: its value and its scale (units a second); the record's base is left as given.
ComponentResult ClockGetTime(ComponentInstance aClock, TimeRecord* out);
ComponentResult ClockSetTimeBase(ComponentInstance aClock, TimeBase tb);
ComponentResult ClockGetRate(ComponentInstance aClock, Fixed* rate);

// A new time base is stopped (rate 0) at time 0, mastered by the microsecond clock.
TimeBase NewTimeBase(void);
void DisposeTimeBase(TimeBase tb);
// The time base's time in the scale asked (0: the time base's own), into tr when not null.
TimeValue GetTimeBaseTime(TimeBase tb, TimeScale s, TimeRecord* tr);
void SetTimeBaseTime(TimeBase tb, const TimeRecord* tr);
void SetTimeBaseValue(TimeBase tb, TimeValue t, TimeScale s);
Fixed GetTimeBaseRate(TimeBase tb);
void SetTimeBaseRate(TimeBase tb, Fixed r);
// The time base follows the clock from now on: slaveZero (when not null) is the clock time at which the time base
// stands at 0; otherwise it keeps its present time.
void SetTimeBaseMasterClock(TimeBase slave, Component clockMeister, const TimeRecord* slaveZero);
ComponentInstance GetTimeBaseMasterClock(TimeBase tb);

#ifdef __cplusplus
}
#endif
