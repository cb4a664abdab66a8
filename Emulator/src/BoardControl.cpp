// Board off and overheat shut-down, PCI error counter and GPIO of the FPGA.
#include "BoardControl.h"

#include "Log.h"

namespace Emulator {

namespace {

constexpr uint32_t kErrorCount = 0xFFFF;
constexpr uint32_t kErrorCounterReset = 1u << 31;

}  // namespace

BoardControl::BoardControl(RegisterBlock& registers, const Log& log) : m_registers(registers), m_log(log)
{
    for (int reg : {Reg::BoardControl, Reg::PciErrorCounter, Reg::GpioData})
        registers.addHandler(reg, this);
}

bool BoardControl::switchedOff() const
{
    // Asks the register itself, since m_offBits only serves the log.
    return m_registers.value(Reg::BoardControl) & (kBoardOff | kOverheatShutDown);
}

void BoardControl::countPciError()
{
    uint32_t word = m_registers.value(Reg::PciErrorCounter);
    // The test covers the low 16 bits alone, so the increment can't carry into bit 16: 0xFFFE
    // becomes 0xFFFF and then stays.
    if ((word & kErrorCount) != kErrorCount)
        m_registers.setValue(Reg::PciErrorCounter, word + 1);
}

uint32_t BoardControl::readRegister(int reg, uint32_t stored)
{
    if (reg != Reg::GpioData)
        return stored;
    // Output pins read back what was written, input pins their level.
    uint32_t outputs = m_registers.value(Reg::GpioControl);
    // With stored 1100, direction 1010 and input levels 0101 (binary), the outputs give 1000, the
    // inputs 0101, and the read returns 1101.
    return (stored & outputs) | (m_gpioInputs & ~outputs);
}

void BoardControl::registerWritten(int reg, uint32_t value)
{
    if (reg == Reg::PciErrorCounter) {
        if (value & kErrorCounterReset)
            m_registers.setBits(Reg::PciErrorCounter, kErrorCount, 0);
    } else if (reg == Reg::BoardControl) {
        uint32_t off = value & (kBoardOff | kOverheatShutDown);
        // Only a bit that was clear at the last write is logged, so rewriting the same value stays
        // quiet.
        if (off & ~m_offBits)
            m_log.line(off & kOverheatShutDown ? "board shut down for overheat" : "board switched off");
        // Kept even when zero, so that a later switch-off is logged again.
        m_offBits = off;
    }
}

}  // namespace Emulator
