// The FPGA's I2C controller behind SRI addresses 3 (control codes) and 4 (data), with the chips on its bus.
#pragma once

#include "ControlDataPort.h"
#include "SerialDevice.h"

#include <map>

namespace Emulator {

class Log;

class I2cBus : public ControlDataPort {
public:
    static constexpr uint16_t kControlAddress = 3;
    static constexpr uint16_t kDataAddress = 4;
    enum Code : uint8_t { Acknowledge = 3, Stop = 5, Start = 6, Release = 7 };

    explicit I2cBus(const Log& log) : ControlDataPort(kControlAddress), m_log(log) {}

    // `address` is the chip's 8-bit write address; the read address is one above.
    void attach(uint8_t address, I2cDevice* device) { m_devices[address] = device; }
    void reset();

private:
    enum class Phase { Idle, Address, Write, Read, Absent };

    void control(uint8_t code, Machine::Time at) override;
    uint8_t data(uint8_t byte, Machine::Time at) override;
    void address(uint8_t byte);

    const Log& m_log;
    std::map<uint8_t, I2cDevice*> m_devices;
    Phase m_phase = Phase::Idle;
    I2cDevice* m_device = nullptr;
};

}  // namespace Emulator
