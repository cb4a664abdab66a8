// Register pointer, sequential reads and writes of an I2C register chip.
#include "I2cRegisterChip.h"

#include "Log.h"

namespace Emulator {

I2cRegisterChip::I2cRegisterChip(std::string name, size_t size, const Log& log)
    : m_name(std::move(name)), m_own(size), m_memory(m_own), m_writeProtected(false), m_log(log)
{
}

I2cRegisterChip::I2cRegisterChip(std::string name, std::span<uint8_t> memory, bool writeProtected, const Log& log)
    : m_name(std::move(name)), m_memory(memory), m_writeProtected(writeProtected), m_log(log)
{
}

// The first byte of a write phase sets the register pointer; a read phase goes on from the pointer.
void I2cRegisterChip::begin(bool read)
{
    m_expectPointer = !read;
}

void I2cRegisterChip::writeByte(uint8_t byte, Machine::Time at)
{
    if (m_expectPointer) {
        m_expectPointer = false;
        m_pointer = byte % m_memory.size();
        return;
    }
    if (m_writeProtected) {
        m_log.line("%s is write-protected: 0x%02x for byte %zu ignored", m_name.c_str(), byte, m_pointer);
    } else if (writable(m_pointer)) {
        m_memory[m_pointer] = byte;
        m_writes.push_back({uint8_t(m_pointer), byte});
        written(m_pointer, byte);
    }
    m_pointer = (m_pointer + 1) % m_memory.size();
}

uint8_t I2cRegisterChip::readByte(Machine::Time at)
{
    uint8_t byte = value(m_pointer);
    m_pointer = (m_pointer + 1) % m_memory.size();
    return byte;
}

}  // namespace Emulator
