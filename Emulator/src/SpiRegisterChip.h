// A simple model of an SPI chip (the audio converters): within one selection, bytes come in pairs of a register
// byte and a data byte. Bit 7 of the register byte asks for a read: the chip shifts the register's value out
// during the data byte; otherwise the data byte is written and recorded.
#pragma once

#include "SerialDevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class SpiRegisterChip : public SpiDevice {
public:
    void select(Machine::Time at) override { m_haveRegister = false; }
    uint8_t transfer(uint8_t byte, Machine::Time at) override;
    void deselect(Machine::Time at) override {}

    std::array<uint8_t, 128>& registers() { return m_registers; }
    const std::vector<RegisterWrite>& writes() const { return m_writes; }

private:
    std::array<uint8_t, 128> m_registers{};
    std::vector<RegisterWrite> m_writes;
    bool m_haveRegister = false;
    uint8_t m_register = 0;
};

}  // namespace Emulator
