// An I2C chip seen as a file of byte registers behind an auto-incrementing register pointer: the EEPROMs, the
// amplifiers, and the base of the chips with status registers of their own.
#pragma once

#include "SerialDevice.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Emulator {

class Log;

class I2cRegisterChip : public I2cDevice {
public:
    // A chip with its own registers, all 0.
    I2cRegisterChip(std::string name, size_t size, const Log& log);
    // A chip over memory kept elsewhere (the EEPROM's file); a write-protected one refuses writes.
    I2cRegisterChip(std::string name, std::span<uint8_t> memory, bool writeProtected, const Log& log);

    void begin(bool read) override;
    void writeByte(uint8_t byte, Machine::Time at) override;
    uint8_t readByte(Machine::Time at) override;

    std::span<uint8_t> registers() { return m_memory; }
    const std::vector<RegisterWrite>& writes() const { return m_writes; }

protected:
    // A read-only register ignores writes (they are not recorded either).
    virtual bool writable(size_t reg) const { return true; }
    // What the chip does when a register was written.
    virtual void written(size_t reg, uint8_t value) {}
    // The value a read gives: status registers are worked out when read.
    virtual uint8_t value(size_t reg) { return m_memory[reg]; }

private:
    std::string m_name;
    std::vector<uint8_t> m_own;
    std::span<uint8_t> m_memory;
    bool m_writeProtected;
    const Log& m_log;
    size_t m_pointer = 0;
    bool m_expectPointer = false;
    std::vector<RegisterWrite> m_writes;
};

}  // namespace Emulator
