// I2C transfers: start, address, register and data bytes, repeated start, stop.
#include "I2cBus.h"

#include "Log.h"

namespace Emulator {

void I2cBus::reset()
{
    m_phase = Phase::Idle;
    m_device = nullptr;
    resetPort();
}

void I2cBus::control(uint8_t code, Machine::Time at)
{
    switch (code) {
    case Start:
        // A repeated start keeps the chip's register pointer: no stop reaches it.
        m_phase = Phase::Address;
        break;
    case Stop:
        if (m_device)
            m_device->end(at);
        m_device = nullptr;
        m_phase = Phase::Idle;
        break;
    case Release:
    case Acknowledge:
        break;
    default:
        m_log.line("unknown I2C control code 0x%02x ignored", code);
    }
}

uint8_t I2cBus::data(uint8_t byte, Machine::Time at)
{
    switch (m_phase) {
    case Phase::Idle:
        m_log.line("I2C data byte 0x%02x sent without a start condition", byte);
        break;
    case Phase::Address:
        address(byte);
        break;
    case Phase::Write:
        m_device->writeByte(byte, at);
        break;
    case Phase::Read:
        // The host sends ones and the chip pulls the line low where its bits are 0.
        return byte & m_device->readByte(at);
    case Phase::Absent:
        // Nobody drives the line: the pull-ups give ones.
        break;
    }
    return byte;
}

void I2cBus::address(uint8_t byte)
{
    uint8_t chip = byte & 0xFE;
    bool read = byte & 1;
    auto it = m_devices.find(chip);
    if (it == m_devices.end()) {
        // Address 0 is the general call with which the host clocks a stuck bus free; nobody answers it.
        if (chip != 0)
            m_log.line("no I2C device at 0x%02x: the %s is not acknowledged", chip, read ? "read" : "write");
        m_device = nullptr;
        m_phase = Phase::Absent;
        return;
    }
    m_device = it->second;
    m_device->begin(read);
    m_phase = read ? Phase::Read : Phase::Write;
}

}  // namespace Emulator
