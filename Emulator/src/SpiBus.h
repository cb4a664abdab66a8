// The FPGA's SPI controller behind SRI addresses 1 (chip select and control bits) and 2 (data), with its chips.
#pragma once

#include "SerialDevice.h"
#include "SerialInterface.h"

#include <map>

namespace Emulator {

class Log;

class SpiBus : public SriPort {
public:
    static constexpr uint16_t kControlAddress = 1;
    static constexpr uint16_t kDataAddress = 2;

    explicit SpiBus(const Log& log) : m_log(log) {}

    // `chipSelect` is the select code (2, 4, 8 or 16) that the control byte carries in bits 7-2.
    void attach(uint8_t chipSelect, SpiDevice* device) { m_devices[chipSelect] = device; }
    void reset();

    void sriWrite(uint16_t address, uint8_t byte, Machine::Time at) override;
    uint8_t sriRead(uint16_t address, Machine::Time at) override;

private:
    void control(uint8_t byte, Machine::Time at);
    void data(uint8_t byte, Machine::Time at);

    const Log& m_log;
    std::map<uint8_t, SpiDevice*> m_devices;
    uint8_t m_selected = 0;
    SpiDevice* m_device = nullptr;
    uint8_t m_control = 0;
    uint8_t m_received = 0xFF;
};

}  // namespace Emulator
