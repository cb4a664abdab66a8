// The microsecond clock ('clok' 'micr'), the clock calls, and time bases over a master clock component.
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <QuickTime/Clocks.h>
#include <QuickTime/FixMath.h>

#include <mutex>
#include <new>
#include <time.h>

using namespace QuickTimeLayer;

// Models a time base as a straight line over a clock component's readings: its time is startValue
// plus the clock's advance since startClock, scaled by rate. A change of rate or clock first calls
// restart, which folds the time passed so far into startValue, so the new setting affects only
// what follows. The calls that read or set time and rate hold the record's lock while they use the
// helpers, which take no lock themselves. The built-in microsecond clock is reached through the
// same component calls as any other clock.
struct TimeBaseRecord {
    std::mutex lock;
    ComponentInstance clock = nullptr;
    bool ownsClock = false;
    TimeScale scale = 600;
    // In 16.16 fixed point: 0x10000 is normal speed, and the initial 0 means stopped.
    Fixed rate = 0;
    int64_t startValue = 0;  // the time base's time (its scale) when the clock read startClock
    TimeRecord startClock{};  // the clock's time then
};

namespace {

constexpr long kClockVersion = 0x00010000;

// The high half passes through unsigned types so that no negative value is shifted; hi = -1 with
// lo = 0xFFFFFFFF gives -1.
int64_t wideValue(const wide& w)
{
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(w.hi)) << 32 | w.lo);
}

wide toWide(int64_t value) { return wide{static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value)}; }

// The product is formed in 128 bits so that large times do not overflow before the division. It
// rounds toward zero: 1500000 at scale 1000000 becomes 900 at scale 600. A from of zero or less
// gives 0.
int64_t rescale(int64_t value, int64_t from, int64_t to)
{
    return from > 0 ? static_cast<int64_t>(static_cast<__int128>(value) * to / from) : 0;
}

ComponentResult microsecondClock(ComponentParameters* params, Handle)
{
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kComponentTargetSelect:
    case kClockSetTimeBaseSelect: return noErr;
    case kComponentVersionSelect: return kClockVersion;
    case kComponentCanDoSelect: {
        auto selector = argumentOf<SInt16>(params, 0);
        return selector == kClockGetTimeSelect || selector == kClockSetTimeBaseSelect
            || selector == kClockGetRateSelect;
    }
    case kClockGetTimeSelect: {
        auto* out = argumentOf<TimeRecord*>(params, 0);
        if (!out)
            return paramErr;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Whole microseconds: 12 s and 345678 ns give 12000345.
        out->value = toWide(static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
        out->scale = 1000000;
        return noErr;
    }
    case kClockGetRateSelect: {
        auto* rate = argumentOf<Fixed*>(params, 0);
        if (!rate)
            return paramErr;
        *rate = fixed1;
        return noErr;
    }
    default: return badComponentSelector;
    }
}

// The clock's time now, in the time base's scale; false when the clock answers an error.
bool clockNow(TimeBaseRecord& tb, TimeRecord& now)
{
    // The reading keeps the clock's own scale; elapsedSinceStart does the conversion.
    now = TimeRecord{};
    return ClockGetTime(tb.clock, &now) == noErr && now.scale > 0;
}

int64_t elapsedSinceStart(TimeBaseRecord& tb)
{
    TimeRecord now;
    // With no reading the time base stands at startValue.
    if (!clockNow(tb, now))
        return 0;
    // The start may be in another scale, since SetTimeBaseMasterClock can take it from its caller,
    // so it is converted before the subtraction.
    int64_t clockUnits = wideValue(now.value) - rescale(wideValue(tb.startClock.value), tb.startClock.scale, now.scale);
    // The rate is applied as a second rescale from 0x10000: 2000000 microseconds are 1200 units at
    // scale 600, and a rate of 0x8000 makes them 600. A negative rate runs backwards.
    return rescale(rescale(clockUnits, now.scale, tb.scale), 0x10000, tb.rate);
}

// Fixes the present time as the new start: rate and clock changes apply from now on.
void restart(TimeBaseRecord& tb)
{
    // This must come before startClock is replaced, since the elapsed time is measured from the
    // old reading.
    tb.startValue += elapsedSinceStart(tb);
    clockNow(tb, tb.startClock);
}

}  // namespace

namespace QuickTimeLayer {

void registerMicrosecondClock(ComponentRegistry& registry)
{
    registry.add(ComponentDescription{clockComponentType, systemMicrosecondClock, 'appl', cmpThreadSafe, 0},
        microsecondClock, "Microsecond Clock", "Microseconds of the system's monotonic clock", {});
}

}  // namespace QuickTimeLayer

extern "C" {

ComponentResult ClockGetTime(ComponentInstance aClock, TimeRecord* out)
{
    return callComponent(aClock, kClockGetTimeSelect, out);
}
ComponentResult ClockSetTimeBase(ComponentInstance aClock, TimeBase tb)
{
    return callComponent(aClock, kClockSetTimeBaseSelect, tb);
}
ComponentResult ClockGetRate(ComponentInstance aClock, Fixed* rate)
{
    return callComponent(aClock, kClockGetRateSelect, rate);
}

TimeBase NewTimeBase(void)
{
    auto* tb = new (std::nothrow) TimeBaseRecord;
    if (!tb)
        return nullptr;
    if (OpenADefaultComponent(clockComponentType, systemMicrosecondClock, &tb->clock) != noErr) {
        delete tb;
        return nullptr;
    }
    tb->ownsClock = true;
    clockNow(*tb, tb->startClock);
    return tb;
}

void DisposeTimeBase(TimeBase tb)
{
    if (!tb)
        return;
    if (tb->ownsClock)
        CloseComponent(tb->clock);
    delete tb;
}

TimeValue GetTimeBaseTime(TimeBase tb, TimeScale s, TimeRecord* tr)
{
    if (!tb)
        return 0;
    std::lock_guard<std::mutex> guard(tb->lock);
    // A scale of zero or less asks for the time base's own.
    TimeScale scale = s > 0 ? s : tb->scale;
    int64_t value = rescale(tb->startValue + elapsedSinceStart(*tb), tb->scale, scale);
    if (tr)
        *tr = TimeRecord{toWide(value), scale, tb};
    // The return value is narrowed to TimeValue; the record in tr has the 64-bit value.
    return static_cast<TimeValue>(value);
}

void SetTimeBaseTime(TimeBase tb, const TimeRecord* tr)
{
    if (!tb || !tr || tr->scale <= 0)
        return;
    std::lock_guard<std::mutex> guard(tb->lock);
    // The time base takes over the scale of the time it is given; its rate is unchanged.
    tb->scale = tr->scale;
    tb->startValue = wideValue(tr->value);
    clockNow(*tb, tb->startClock);
}

void SetTimeBaseValue(TimeBase tb, TimeValue t, TimeScale s)
{
    // A scale of zero or less leaves the time base as it was, because SetTimeBaseTime ignores such
    // a record.
    TimeRecord record{toWide(t), s, tb};
    SetTimeBaseTime(tb, &record);
}

Fixed GetTimeBaseRate(TimeBase tb)
{
    if (!tb)
        return 0;
    std::lock_guard<std::mutex> guard(tb->lock);
    return tb->rate;
}

void SetTimeBaseRate(TimeBase tb, Fixed r)
{
    if (!tb)
        return;
    std::lock_guard<std::mutex> guard(tb->lock);
    // Without this, time already passed would be counted at the new rate: 10 s at normal speed
    // would jump to 20 s on a change to double speed.
    restart(*tb);
    tb->rate = r;
}

void SetTimeBaseMasterClock(TimeBase slave, Component clockMeister, const TimeRecord* slaveZero)
{
    ComponentInstance clock = nullptr;
    // The new clock is opened before anything changes, so a failure leaves the time base on its
    // old clock.
    if (!slave || OpenAComponent(clockMeister, &clock) != noErr)
        return;
    std::lock_guard<std::mutex> guard(slave->lock);
    // Reads the old clock for the last time, so it has to come before that clock is closed.
    restart(*slave);
    if (slave->ownsClock)
        CloseComponent(slave->clock);
    slave->clock = clock;
    slave->ownsClock = true;
    ClockSetTimeBase(clock, slave);
    // slaveZero is the clock time at which the time base reads 0. Without it, the time goes on
    // from the value restart has just stored.
    if (slaveZero && slaveZero->scale > 0) {
        slave->startClock = *slaveZero;
        slave->startValue = 0;
    } else {
        clockNow(*slave, slave->startClock);
    }
}

ComponentInstance GetTimeBaseMasterClock(TimeBase tb) { return tb ? tb->clock : nullptr; }

}  // extern "C"
