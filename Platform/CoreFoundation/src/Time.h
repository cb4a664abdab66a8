// Conversions between absolute times (seconds since 2001) and the machine clock's nanoseconds.
#pragma once

#include <CoreFoundation/CFDate.h>
#include <Machine/Clock.h>

namespace CF {

// Dates before the machine started map to 0.
Machine::Time machineTimeAt(CFAbsoluteTime time);
CFAbsoluteTime absoluteTimeAt(Machine::Time time);
// Now plus an interval of seconds (none or negative: now), kForever when it would not fit.
Machine::Time deadlineAfter(CFTimeInterval seconds);
// Rounded to the nanosecond; 0 for none or negative, kForever when it would not fit.
Machine::Time nanosIn(CFTimeInterval seconds);

}  // namespace CF
