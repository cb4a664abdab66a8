// A model of an SPI audio converter: within one selection, bytes come in pairs of a register byte and a data
// byte. A register byte without bit 7 writes the data byte (and records it); with bit 7 the chip shifts out, during
// the data byte, the register that register 0x0B names, or nothing at all for a write-only converter.
#pragma once

#include "SerialDevice.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Emulator {

class SpiRegisterChip : public SpiDevice {
public:
    enum class ReadBack { None, ThroughRegister0B };

    explicit SpiRegisterChip(ReadBack readBack) : m_readBack(readBack) {}

    void select(Machine::Time at) override { m_haveRegister = false; }
    uint8_t transfer(uint8_t byte, Machine::Time at) override;
    void deselect(Machine::Time at) override {}

    std::array<uint8_t, 128>& registers() { return m_registers; }
    const std::vector<RegisterWrite>& writes() const { return m_writes; }

private:
    ReadBack m_readBack;
    std::array<uint8_t, 128> m_registers{};
    std::vector<RegisterWrite> m_writes;
    bool m_haveRegister = false;
    uint8_t m_register = 0;
};

}  // namespace Emulator
