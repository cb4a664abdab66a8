// The FPGA's I2C controller behind SRI addresses 3 (control codes) and 4 (data), with the chips on its bus.
#pragma once

#include "SerialDevice.h"
#include "SerialInterface.h"

#include <map>

namespace Emulator {

class Log;

class I2cBus : public SriPort {
public:
    static constexpr uint16_t kControlAddress = 3;
    static constexpr uint16_t kDataAddress = 4;
    enum Code : uint8_t { Acknowledge = 3, Stop = 5, Start = 6, Release = 7 };

    explicit I2cBus(const Log& log) : m_log(log) {}

    // `address` is the chip's 8-bit write address; the read address is one above.
    void attach(uint8_t address, I2cDevice* device) { m_devices[address] = device; }
    void reset();

    void sriWrite(uint16_t address, uint8_t byte, Machine::Time at) override;
    uint8_t sriRead(uint16_t address, Machine::Time at) override;

private:
    enum class Phase { Idle, Address, Write, Read, Absent };

    void control(uint8_t code, Machine::Time at);
    void data(uint8_t byte, Machine::Time at);
    void address(uint8_t byte);

    const Log& m_log;
    std::map<uint8_t, I2cDevice*> m_devices;
    Phase m_phase = Phase::Idle;
    I2cDevice* m_device = nullptr;
    uint8_t m_control = 0;
    uint8_t m_received = 0xFF;
};

}  // namespace Emulator
