// The genlock block: which signal the output timing locks to (register 54), the standard it expects (51), the
// flywheel (52) and the delays (53); the lock state in register 55, with interrupt status bit 16 at every change.
#pragma once

#include "BoardClock.h"
#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "TimedEngine.h"
#include "VideoSignals.h"

#include <cstdint>

namespace Emulator {

class Genlock : public RegisterHandler, public TimedEngine {
public:
    static constexpr uint32_t kInterruptBit = 1u << 16;
    // Register 55: one of the state bits 3-0, bit 4 with bit 0 while the flywheel holds, latched events 28-24.
    static constexpr uint32_t kLocked = 1u << 0, kLocking = 1u << 1, kNoReference = 1u << 2, kInternal = 1u << 3,
                              kHolding = 1u << 4, kReferenceChanged = 1u << 28;
    // How long the block takes to lock to a new reference.
    static constexpr Machine::Time kLockTime = 100 * Machine::kNanosPerMilli;

    Genlock(RegisterBlock& registers, InterruptBlock& interrupts, const VideoSignals& signals, BoardClock& clock);

    // Power-up: internal reference, no events.
    void reset();
    // Looks at the reference again after a signal was connected or disconnected.
    void update(Machine::Time now);

    Machine::Time nextEvent() const override;
    void runEvent(Machine::Time at) override;

    void registerWritten(int reg, uint32_t value) override;

private:
    enum class State { Internal, NoReference, Locking, Locked, Holding };

    const VideoSignal* validReference() const;
    Machine::Time holdTime() const;
    void enter(State state, Machine::Time since);
    void publish();

    RegisterBlock& m_registers;
    InterruptBlock& m_interrupts;
    const VideoSignals& m_signals;
    BoardClock& m_clock;
    State m_state = State::Internal;
    Machine::Time m_since = 0;
    uint64_t m_generation = 0;   // the signal locked (or being locked) to
    int m_standard = 0;          // its standard
    uint32_t m_events = 0;
};

}  // namespace Emulator
