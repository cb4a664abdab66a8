// Tick counter (109), counter load (110, 111), tick period (44) and rate family (51 bit 0) of the board clock.
#include "BoardClock.h"

#include "Log.h"
#include "VideoStandards.h"

#include <algorithm>
#include <numeric>

namespace Emulator {

namespace {

using Machine::Time;
using u128 = unsigned __int128;

// The tick periods that the video standards program, with their rate for a whole-number frame rate and for a
// rate with denominator 1001 (register 51 bit 0 = 1 and 0). The 25 and 50 Hz family has no 1001 variant.
struct TickPeriod {
    uint32_t period;
    uint64_t wholeTicks, wholeSeconds;
    uint64_t fractionalTicks, fractionalSeconds;
};
constexpr TickPeriod kTickPeriods[] = {
    {270432, 200, 1, 200, 1},
    {372570, 200, 1, 200, 1},
    {225654, 240, 1, 240000, 1001},
    {310475, 240, 1, 240000, 1001},
    {310750, 240, 1, 240000, 1001},
};

}  // namespace

Time BoardClock::now() const
{
    m_deviceTime = std::max(m_deviceTime, Machine::Clock::get().now());
    return m_deviceTime;
}

BoardClock::BoardClock(RegisterBlock& registers, const Log& log) : m_registers(registers), m_log(log)
{
    for (int reg : {Reg::TickPeriod, Reg::GenlockControl, Reg::TickCounter, Reg::TickLoadStrobe})
        registers.addHandler(reg, this);
}

void BoardClock::reset()
{
    m_inForce = Rate{};
    m_rate = Rate{};
    m_epoch = now();
    m_baseIndex = 0;
    m_ackIndex = 0;
    m_counterOffset = 0;
    m_reference.reset();
}

uint64_t BoardClock::tickIndex(Time at) const
{
    if (m_rate.ticks == 0 || at < m_epoch)
        return m_baseIndex;
    u128 elapsed = u128(at - m_epoch) * m_rate.ticks;
    return m_baseIndex + uint64_t(elapsed / (u128(m_rate.seconds) * Machine::kNanosPerSecond));
}

uint32_t BoardClock::counter() const
{
    return uint32_t(tickIndex(now()) + m_counterOffset);
}

Time BoardClock::nextTickDeadline() const
{
    if (tickIndex(now()) > m_ackIndex)
        return Machine::kForever;
    return tickTime(m_ackIndex + 1);
}

// The first instant at which the tick count reaches `index`, rounded up to a whole nanosecond.
Time BoardClock::tickTime(uint64_t index) const
{
    if (m_rate.ticks == 0)
        return Machine::kForever;
    if (index <= m_baseIndex)
        return m_epoch;
    u128 scaled = u128(index - m_baseIndex) * m_rate.seconds * Machine::kNanosPerSecond;
    return m_epoch + Time((scaled + m_rate.ticks - 1) / m_rate.ticks);
}

uint32_t BoardClock::pendingBits()
{
    return tickIndex(now()) > m_ackIndex ? kTickBit : 0;
}

void BoardClock::acknowledge(uint32_t bits)
{
    if (bits & kTickBit)
        m_ackIndex = tickIndex(now());
}

BoardClock::Rate BoardClock::selectedRate(bool logUnknown) const
{
    uint32_t period = m_registers.value(Reg::TickPeriod);
    bool whole = m_registers.value(Reg::GenlockControl) & 1;
    if (period == 0)
        return Rate{};
    for (const TickPeriod& p : kTickPeriods)
        if (p.period == period)
            return whole ? Rate{p.wholeTicks, p.wholeSeconds} : Rate{p.fractionalTicks, p.fractionalSeconds};
    if (logUnknown)
        m_log.line("tick period %u is not one the clock knows: the clock keeps its rate", period);
    return Rate{};
}

// A new rate takes effect now; the counter goes on from where it is.
void BoardClock::setRate(Rate rate)
{
    if (rate == m_rate)
        return;
    Time at = now();
    m_baseIndex = tickIndex(at);
    m_epoch = at;
    m_rate = rate;
    alignToReference();
}

void BoardClock::followReference(const VideoSignal* reference)
{
    m_reference.reset();
    if (reference) {
        m_reference = VideoSignal{reference->standard, {}, reference->connectedAt, reference->generation, {}, {}};
        alignToReference();
    }
}

// The tick grid restarts at a frame start of the reference that lies on a whole nanosecond (every third frame
// of a 1001 rate), so that its ticks and the reference's vertical syncs round to the same instants. The tick
// count does not change at this instant, and the counter only moves on, to the next multiple of the ticks per
// frame at that frame start.
void BoardClock::alignToReference()
{
    Time at = now();
    if (!m_reference || m_rate.ticks == 0 || at < m_reference->connectedAt)
        return;
    const VideoStandard& s = videoStandard(m_reference->standard);
    u128 ticksTimesFrames = u128(m_rate.ticks) * s.rateDenominator;
    u128 frames = u128(m_rate.seconds) * s.rateNumerator;
    if (ticksTimesFrames % frames != 0)
        return;
    auto perFrame = uint32_t(ticksTimesFrames / frames);
    uint64_t frameNanos = uint64_t(s.rateDenominator) * Machine::kNanosPerSecond;
    uint64_t wholeFrames = s.rateNumerator / std::gcd(uint64_t(s.rateNumerator), frameNanos);
    Time block = wholeFrames * frameNanos / s.rateNumerator;
    uint64_t index = tickIndex(at);
    m_epoch = m_reference->connectedAt + (at - m_reference->connectedAt) / block * block;
    m_baseIndex = 0;
    uint64_t since = tickIndex(at);
    m_baseIndex = index > since ? index - since : 0;
    uint32_t past = counterAt(m_baseIndex) % perFrame;
    if (past != 0)
        m_counterOffset += perFrame - past;
}

void BoardClock::setStopped(bool stopped)
{
    m_stopped = stopped;
    setRate(stopped ? Rate{} : m_inForce);
}

uint32_t BoardClock::readRegister(int reg, uint32_t stored)
{
    return reg == Reg::TickCounter ? counter() : stored;
}

void BoardClock::registerWritten(int reg, uint32_t value)
{
    switch (reg) {
    case Reg::TickPeriod:
    case Reg::GenlockControl: {
        // A period that selects no rate (0 for the standards without one) leaves the counter running at the
        // rate in force.
        Rate rate = selectedRate(reg == Reg::TickPeriod);
        if (rate.ticks != 0) {
            m_inForce = rate;
            setRate(m_stopped ? Rate{} : rate);
        }
        break;
    }
    case Reg::TickLoadStrobe:
        // Following a reference, the counter takes the value at the frame start the tick belongs to.
        if (value & 1) {
            m_counterOffset = m_registers.value(Reg::TickLoadValue) - uint32_t(tickIndex(now()));
            alignToReference();
        }
        m_registers.setValue(Reg::TickLoadStrobe, 0);
        break;
    }
}

}  // namespace Emulator
