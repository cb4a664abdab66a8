// A serial controller of the FPGA behind two SRI addresses: a byte written to the control address is a control
// byte, any other a data byte; a read gives back the last control byte, or from any other address the byte that
// crossed the bus during the last data write.
#pragma once

#include "SerialInterface.h"

namespace Emulator {

class ControlDataPort : public SriPort {
public:
    void sriWrite(uint16_t address, uint8_t byte, Machine::Time at) override;
    uint8_t sriRead(uint16_t address, Machine::Time at) override;

protected:
    explicit ControlDataPort(uint16_t controlAddress) : m_controlAddress(controlAddress) {}

    // The port's own registers as at power-on.
    void resetPort();
    virtual void control(uint8_t byte, Machine::Time at) = 0;
    // Sends `byte` on the bus; returns the byte that came back.
    virtual uint8_t data(uint8_t byte, Machine::Time at) = 0;

private:
    const uint16_t m_controlAddress;
    uint8_t m_control = 0;
    uint8_t m_received = 0xFF;
};

}  // namespace Emulator
