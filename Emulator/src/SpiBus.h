// The FPGA's SPI controller behind SRI addresses 1 (chip select and control bits) and 2 (data), with its chips.
#pragma once

#include "ControlDataPort.h"
#include "SerialDevice.h"

#include <map>

namespace Emulator {

class Log;

class SpiBus : public ControlDataPort {
public:
    static constexpr uint16_t kControlAddress = 1;
    static constexpr uint16_t kDataAddress = 2;

    explicit SpiBus(const Log& log) : ControlDataPort(kControlAddress), m_log(log) {}

    // `chipSelect` is the select code (2, 4, 8 or 16) that the control byte carries in bits 7-2.
    void attach(uint8_t chipSelect, SpiDevice* device) { m_devices[chipSelect] = device; }
    void reset();

private:
    void control(uint8_t byte, Machine::Time at) override;
    uint8_t data(uint8_t byte, Machine::Time at) override;

    const Log& m_log;
    std::map<uint8_t, SpiDevice*> m_devices;
    uint8_t m_selected = 0;
    SpiDevice* m_device = nullptr;
};

}  // namespace Emulator
