// The board clock: the tick counter at the rate that the tick period and the genlock control select, on the
// machine clock, with interrupt status bit 28 at every tick.
#pragma once

#include "InterruptBlock.h"
#include "RegisterBlock.h"
#include "VideoSignals.h"

#include "Machine/Clock.h"

#include <cstdint>

namespace Emulator {

class Log;

// Ticks are counted from the machine clock's elapsed time with one integer time base, never by adding up
// periods, so hours of virtual time do not drift.
class BoardClock : public RegisterHandler, public InterruptSource {
public:
    static constexpr uint32_t kTickBit = 1u << 28;

    BoardClock(RegisterBlock& registers, const Log& log);

    // Power-up: counter 0, stopped until a tick period selects a rate, no tick pending.
    void reset();

    uint32_t counter() const;
    // When the next tick would set the status bit; kForever when the clock is stopped or a tick is pending.
    Machine::Time nextTickDeadline() const;

    // Ticks since power-up, for the engines that act on ticks (the outputs' vertical syncs): the index of the
    // last tick at or before a time, the time of a tick (kForever while the clock is stopped), and the counter
    // value that tick shows.
    uint64_t tickIndex(Machine::Time at) const;
    Machine::Time tickTime(uint64_t index) const;
    uint32_t counterAt(uint64_t index) const { return uint32_t(index + m_counterOffset); }

    // Locked to a reference (or free again with none): the ticks fall on the reference's vertical syncs and the
    // counter is a multiple of the ticks per frame at each of its frame starts, as the outputs' timing moves to
    // the reference's phase. A clock whose rate is no whole multiple of the reference's frame rate keeps its own.
    void followReference(const VideoSignal* reference);

    // Fault injection: the oscillator stops (the counter holds) and starts again at the rate in force.
    void setStopped(bool stopped);

    uint32_t pendingBits() override;
    void acknowledge(uint32_t bits) override;

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    // Ticks per `seconds` seconds; 0 ticks means stopped (after power-up, until a period selects a rate).
    struct Rate {
        uint64_t ticks = 0;
        uint64_t seconds = 1;
        bool operator==(const Rate&) const = default;
    };

    Rate selectedRate(bool logUnknown) const;
    void setRate(Rate rate);
    // The latest machine time any thread has shown the clock. A thread's busy waits move only its own time, so
    // threads see different times; the clock never goes back for a thread that is behind, or a tick that one
    // thread saw would be gone for the next, and the interrupt line would stand up with no cause to serve.
    Machine::Time now() const;
    void alignToReference();

    RegisterBlock& m_registers;
    const Log& m_log;
    Rate m_inForce;  // what the registers selected last
    Rate m_rate;     // what the counter runs at: the rate in force, or none while stopped
    bool m_stopped = false;
    Machine::Time m_epoch = 0;   // machine time at which the current rate took effect
    uint64_t m_baseIndex = 0;    // ticks counted before m_epoch
    uint64_t m_ackIndex = 0;     // tick count when the status bit was last acknowledged
    uint32_t m_counterOffset = 0;
    std::optional<VideoSignal> m_reference;  // the signal followed while locked; its picture is not kept
    mutable Machine::Time m_deviceTime = 0;
};

}  // namespace Emulator
