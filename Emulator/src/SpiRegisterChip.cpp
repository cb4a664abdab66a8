// Register byte and data byte pairs of an SPI audio converter.
#include "SpiRegisterChip.h"

namespace Emulator {

namespace {

constexpr uint8_t kReadCommand = 0x80;
constexpr uint8_t kReadAddress = 0x0B;

}  // namespace

uint8_t SpiRegisterChip::transfer(uint8_t byte, Machine::Time at)
{
    if (!m_haveRegister) {
        m_haveRegister = true;
        m_register = byte;
        return 0xFF;
    }
    m_haveRegister = false;
    if (m_register & kReadCommand) {
        // A write-only converter leaves the line to its pull-up.
        return m_readBack == ReadBack::ThroughRegister0B ? m_registers[m_registers[kReadAddress] & 0x7F] : 0xFF;
    }
    uint8_t reg = m_register & 0x7F;
    m_registers[reg] = byte;
    m_writes.push_back({reg, byte});
    return 0xFF;
}

}  // namespace Emulator
