// Genlock reference select, expected standard, flywheel and lock state of the FPGA.
#include "Genlock.h"

#include "VideoStandards.h"

namespace Emulator {

namespace {

constexpr uint32_t kFlywheelEnabled = 1u << 15;
constexpr uint32_t kUnlockedFrames = 0x7FFF;
constexpr uint32_t kEventBits = 0x1F000000;

}  // namespace

Genlock::Genlock(RegisterBlock& registers, InterruptBlock& interrupts, const VideoSignals& signals,
                 BoardClock& clock)
    : m_registers(registers), m_interrupts(interrupts), m_signals(signals), m_clock(clock)
{
    for (int reg : {Reg::GenlockAcknowledge, Reg::GenlockControl, Reg::GenlockFlywheel, Reg::GenlockReference})
        registers.addHandler(reg, this);
}

void Genlock::reset()
{
    m_state = State::Internal;
    m_events = 0;
    m_generation = 0;
    publish();
}

// The selected signal, when it is of a standard the block supports and the one that register 51 expects.
const VideoSignal* Genlock::validReference() const
{
    constexpr int kInputBySelect[] = {-1, -1, int(VideoInput::Sdi), int(VideoInput::Hdmi), int(VideoInput::Analog)};
    uint32_t select = m_registers.value(Reg::GenlockReference) & 7;
    const std::optional<VideoSignal>& signal =
        select == 1 ? m_signals.reference() : m_signals.input(select < 5 ? kInputBySelect[select] : -1);
    if (!signal)
        return nullptr;
    const VideoStandard& s = videoStandard(signal->standard);
    uint32_t control = m_registers.value(Reg::GenlockControl);
    bool whole = control & 1;
    if (!s.genlockSupported || s.genlockCode != ((control >> 8) & 0x1F) || (s.rateDenominator == 1000) != whole)
        return nullptr;
    return &*signal;
}

void Genlock::update(Machine::Time now)
{
    if ((m_registers.value(Reg::GenlockReference) & 7) == 0) {
        enter(State::Internal, now);
        return;
    }
    const VideoSignal* reference = validReference();
    if (!reference) {
        bool flywheel = (m_registers.value(Reg::GenlockFlywheel) & kFlywheelEnabled) && holdTime() > 0;
        if (m_state == State::Locked && flywheel)
            enter(State::Holding, now);
        else if (m_state != State::Holding)
            enter(State::NoReference, now);
        return;
    }
    bool sameSignal = (m_state == State::Locked || m_state == State::Locking) && reference->generation == m_generation;
    if (sameSignal)
        return;
    bool bridged = m_state == State::Holding && reference->standard == m_standard;
    m_generation = reference->generation;
    m_standard = reference->standard;
    if (bridged) {
        enter(State::Locked, now);
        return;
    }
    // A new reference (also one replacing the reference being locked to): the output will move to its phase,
    // which the driver follows at the lock.
    m_events |= kReferenceChanged;
    m_interrupts.raise(kInterruptBit);
    m_state = State::Locking;
    m_since = now;
    publish();
}

// The flywheel bridges this many frames of the reference that was lost.
Machine::Time Genlock::holdTime() const
{
    uint32_t frames = m_registers.value(Reg::GenlockFlywheel) & kUnlockedFrames;
    VideoSignal lost;
    lost.standard = m_standard;
    return lost.framesDuration(frames);
}

Machine::Time Genlock::nextEvent() const
{
    if (m_state == State::Locking)
        return m_since + kLockTime;
    if (m_state == State::Holding)
        return m_since + holdTime();
    return Machine::kForever;
}

void Genlock::runEvent(Machine::Time at)
{
    enter(m_state == State::Locking ? State::Locked : State::NoReference, at);
}

void Genlock::enter(State state, Machine::Time since)
{
    if (state == m_state)
        return;
    m_state = state;
    m_since = since;
    // Locked, the board's timing runs in the reference's phase; without a reference it runs free from there.
    if (state == State::Locked)
        m_clock.followReference(validReference());
    else if (state != State::Holding)
        m_clock.followReference(nullptr);
    m_interrupts.raise(kInterruptBit);
    publish();
}

void Genlock::publish()
{
    constexpr uint32_t kStateBits[] = {kInternal, kNoReference, kLocking, kLocked, kLocked | kHolding};
    m_registers.setValue(Reg::GenlockStatus, kStateBits[int(m_state)] | m_events);
}

void Genlock::registerWritten(int reg, uint32_t value)
{
    if (reg == Reg::GenlockAcknowledge) {
        m_events &= ~(value & kEventBits);
        publish();
        return;
    }
    update(Machine::Clock::get().now());
}

}  // namespace Emulator
