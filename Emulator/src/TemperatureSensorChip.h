// The temperature sensor at I2C 0x90: a pointer byte selects the temperature (0, read-only), configuration (1,
// one byte), hysteresis (2) or set point (3); the 16-bit registers travel most significant byte first. Its alarm
// output is the FPGA's overheat level bit 29, on from the set point until the temperature falls below the
// hysteresis.
#pragma once

#include "InterruptBlock.h"
#include "SerialDevice.h"

#include <array>
#include <cstdint>

namespace Emulator {

class TemperatureSensorChip : public I2cDevice, public InterruptSource {
public:
    static constexpr uint32_t kOverheatBit = 1u << 29;

    // In the chip's format: whole degrees in the high byte, half a degree in bit 7 of the low byte.
    void setTemperature(int16_t value);
    uint16_t registerValue(int reg) const { return m_registers[reg & 3]; }

    void begin(bool read) override;
    void writeByte(uint8_t byte, Machine::Time at) override;
    uint8_t readByte(Machine::Time at) override;

    // A level: it stays up for as long as the alarm does.
    uint32_t pendingBits() override { return m_alarm ? kOverheatBit : 0; }
    void acknowledge(uint32_t bits) override {}

private:
    void updateAlarm();

    // Temperature 25.0 degrees; set point 80 and hysteresis 75 at power-up.
    std::array<uint16_t, 4> m_registers{0x1900, 0x00, 0x4B00, 0x5000};
    int m_pointer = 0;
    bool m_expectPointer = false;
    int m_byte = 0;
    uint16_t m_incoming = 0;
    bool m_alarm = false;
};

}  // namespace Emulator
