// What a chip on the board's I2C or SPI bus offers the bus controllers. `at` is the machine time at which the
// byte goes over the bus (it may lie behind the present when the serial FIFO drains late).
#pragma once

#include "Emulator/RegisterWrite.h"
#include "Machine/Clock.h"

#include <cstdint>

namespace Emulator {

// A chip on the I2C bus, addressed by its 8-bit write address.
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    // The chip acknowledged its address: a write or a read phase begins.
    virtual void begin(bool read) = 0;
    virtual void writeByte(uint8_t byte, Machine::Time at) = 0;
    virtual uint8_t readByte(Machine::Time at) = 0;
    // Stop condition.
    virtual void end(Machine::Time at) {}
};

// A chip on the SPI bus, behind one chip select.
class SpiDevice {
public:
    virtual ~SpiDevice() = default;
    virtual void select(Machine::Time at) = 0;
    // Shifts one byte out to the chip and returns the byte the chip shifted back.
    virtual uint8_t transfer(uint8_t byte, Machine::Time at) = 0;
    virtual void deselect(Machine::Time at) = 0;
};

}  // namespace Emulator
