// The temperature sensor at I2C 0x90: a pointer byte selects the temperature (0, read-only), configuration (1,
// one byte), hysteresis (2) or set point (3); the 16-bit registers travel most significant byte first. Its alarm
// output is the FPGA's overheat level bit 29, on from the set point until the temperature falls below the
// hysteresis.
#include "TemperatureSensorChip.h"

namespace Emulator {

namespace {

constexpr int kTemperature = 0;
constexpr int kConfiguration = 1;

int byteCount(int reg)
{
    return reg == kConfiguration ? 1 : 2;
}

}  // namespace

void TemperatureSensorChip::setTemperature(int16_t value)
{
    m_registers[kTemperature] = uint16_t(value) & 0xFF80;
    updateAlarm();
}

void TemperatureSensorChip::begin(bool read)
{
    m_expectPointer = !read;
    m_byte = 0;
    m_incoming = 0;
}

void TemperatureSensorChip::writeByte(uint8_t byte, Machine::Time at)
{
    if (m_expectPointer) {
        m_expectPointer = false;
        m_pointer = byte & 3;
        return;
    }
    const int count = byteCount(m_pointer);
    m_incoming = uint16_t(m_incoming << 8 | byte);
    if (++m_byte < count)
        return;
    if (m_pointer != kTemperature)
        m_registers[m_pointer] = count == 1 ? m_incoming & 0xFF : m_incoming & 0xFF80;
    m_byte = 0;
    m_incoming = 0;
    updateAlarm();
}

uint8_t TemperatureSensorChip::readByte(Machine::Time at)
{
    const uint16_t value = m_registers[m_pointer];
    if (byteCount(m_pointer) == 1)
        return uint8_t(value);
    return m_byte++ % 2 == 0 ? uint8_t(value >> 8) : uint8_t(value);
}

void TemperatureSensorChip::updateAlarm()
{
    const int16_t temperature = int16_t(m_registers[kTemperature]);
    if (temperature >= int16_t(m_registers[3]))
        m_alarm = true;
    else if (temperature < int16_t(m_registers[2]))
        m_alarm = false;
}

}  // namespace Emulator
