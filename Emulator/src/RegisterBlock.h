// The FPGA's BAR0 register words, with the side effects of each register dispatched to the block that owns it.
#pragma once

#include "RegisterMap.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class Log;

// A block of the box (interrupts, clock, serial interface, ...) that gives some registers behaviour.
class RegisterHandler {
public:
    virtual ~RegisterHandler() = default;
    // The word a read returns before the read mask applies; `stored` holds the written and hardware-set bits.
    virtual uint32_t readRegister(int reg, uint32_t stored) { return stored; }
    // Runs after the writable bits of `value` were stored.
    virtual void registerWritten(int reg, uint32_t value) {}
};

// Not thread-safe: the box calls it under its own lock.
class RegisterBlock {
public:
    explicit RegisterBlock(const Log& log);

    // Every register back to its reset value (the FPGA was just configured).
    void reset();

    // BAR0 accesses at a 4-byte aligned offset below kBar0Size.
    uint32_t read(uint32_t offset);
    void write(uint32_t offset, uint32_t value);

    // The stored word, without side effects: for the box's blocks and for observation.
    uint32_t value(int reg) const { return m_words[kRegisterMap[reg].offset / 4]; }
    void setValue(int reg, uint32_t value) { m_words[kRegisterMap[reg].offset / 4] = value; }
    void setBits(int reg, uint32_t mask, uint32_t bits) { setValue(reg, (value(reg) & ~mask) | (bits & mask)); }

    // Several blocks may share a register (the genlock control also selects the tick rate): each sees every
    // write, and a read passes through them in the order they were added.
    void addHandler(int reg, RegisterHandler* handler) { m_handlers[reg].push_back(handler); }

private:
    const Log& m_log;
    std::array<uint32_t, kBar0Size / 4> m_words{};
    std::array<std::vector<RegisterHandler*>, kRegisterCount> m_handlers;
};

}  // namespace Emulator
