// Register byte and data byte pairs of a simple SPI chip.
#include "SpiRegisterChip.h"

namespace Emulator {

uint8_t SpiRegisterChip::transfer(uint8_t byte, Machine::Time at)
{
    if (!m_haveRegister) {
        m_haveRegister = true;
        m_register = byte;
        return 0xFF;
    }
    m_haveRegister = false;
    uint8_t reg = m_register & 0x7F;
    if (m_register & 0x80)
        return m_registers[reg];
    m_registers[reg] = byte;
    m_writes.push_back({reg, byte});
    return 0xFF;
}

}  // namespace Emulator
