// Board control (register 88: board off, overheat shut-down), the PCI error counter (92) and the GPIO pins
// (56 data, 57 direction).
#pragma once

#include "RegisterBlock.h"

#include <cstdint>

namespace Emulator {

class Log;

class BoardControl : public RegisterHandler {
public:
    static constexpr uint32_t kBoardOff = 1u << 31;
    static constexpr uint32_t kOverheatShutDown = 1u << 9;

    BoardControl(RegisterBlock& registers, const Log& log);

    // Power-up: the board is on.
    void reset() { m_offBits = 0; }
    // The board's video and audio side is off; the FPGA still answers on the bus.
    bool switchedOff() const;
    // A bus access the FPGA had to reject; the counter stops at 0xFFFF.
    void countPciError();
    // Levels on the GPIO pins that are inputs (direction bit 0).
    void setGpioInputs(uint32_t levels) { m_gpioInputs = levels; }

    uint32_t readRegister(int reg, uint32_t stored) override;
    void registerWritten(int reg, uint32_t value) override;

private:
    RegisterBlock& m_registers;
    const Log& m_log;
    uint32_t m_gpioInputs = 0;
    uint32_t m_offBits = 0;  // board-off bits already reported
};

}  // namespace Emulator
