// Absolute time on the machine clock: a fixed offset from the machine's zero, then machine time.
#include "Time.h"

#include <cmath>
#include <ctime>

namespace CF {

namespace {

// Real time: whole seconds from 2001 to the machine clock's zero, taken from the wall clock once. Virtual time
// (tests): no offset, so that absolute times stay small and "now + n seconds" converts back to exact
// nanoseconds, which a test that advances the clock by exactly n seconds relies on.
double base()
{
    static const double offset = [] {
        if (Machine::Clock::get().isVirtual())
            return 0.0;
        timespec wall{};
        clock_gettime(CLOCK_REALTIME, &wall);
        double since2001 = double(wall.tv_sec) - kCFAbsoluteTimeIntervalSince1970 + double(wall.tv_nsec) * 1e-9;
        return std::floor(since2001 - double(Machine::Clock::get().now()) * 1e-9);
    }();
    return offset;
}

}  // namespace

Machine::Time nanosIn(CFTimeInterval seconds)
{
    if (!(seconds > 0))
        return 0;
    double nanos = std::round(seconds * 1e9);
    if (nanos >= 1.8e19)
        return Machine::kForever;
    return Machine::Time(nanos);
}

Machine::Time machineTimeAt(CFAbsoluteTime time)
{
    return nanosIn(time - base());
}

CFAbsoluteTime absoluteTimeAt(Machine::Time time)
{
    return base() + double(time) * 1e-9;
}

Machine::Time deadlineAfter(CFTimeInterval seconds)
{
    Machine::Time now = Machine::Clock::get().now();
    Machine::Time delta = nanosIn(seconds);
    return delta >= Machine::kForever - now ? Machine::kForever : now + delta;
}

}  // namespace CF

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void)
{
    return CF::absoluteTimeAt(Machine::Clock::get().now());
}
