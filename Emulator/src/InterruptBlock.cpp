// Interrupt status (66), enable (64) and acknowledge (65) of the FPGA.
#include "InterruptBlock.h"

namespace Emulator {

InterruptBlock::InterruptBlock(RegisterBlock& registers) : m_registers(registers)
{
    registers.addHandler(Reg::InterruptStatus, this);
    registers.addHandler(Reg::InterruptAcknowledge, this);
}

uint32_t InterruptBlock::status()
{
    uint32_t bits = m_latched;
    for (InterruptSource* source : m_sources)
        bits |= source->pendingBits();
    return bits & kRegisterMap[Reg::InterruptStatus].readMask;
}

uint32_t InterruptBlock::enabled() const
{
    return m_registers.value(Reg::InterruptEnable);
}

uint32_t InterruptBlock::readRegister(int reg, uint32_t stored)
{
    return reg == Reg::InterruptStatus ? status() : stored;
}

void InterruptBlock::registerWritten(int reg, uint32_t value)
{
    // Writing a 1 acknowledges that status bit; the register itself holds nothing.
    uint32_t bits = value & kRegisterMap[Reg::InterruptAcknowledge].writeMask;
    m_latched &= ~bits;
    for (InterruptSource* source : m_sources)
        source->acknowledge(bits);
    m_registers.setValue(Reg::InterruptAcknowledge, 0);
    // Only causes that an acknowledge clears: a level bit held up by its engine would otherwise storm. An
    // acknowledge that leaves the line down counts too: the box may raise a new cause before its delivery catches
    // up, and the line must still fall and rise again for the driver to hear of it. One look at the status: a
    // clock tick that falls due between two looks would read as neither, and its cause would never be sent.
    const uint32_t pending = status() & enabled();
    m_resend = (pending & kRegisterMap[Reg::InterruptAcknowledge].writeMask) != 0 || pending == 0;
}

}  // namespace Emulator
