// The control and data addresses of a serial controller.
#include "ControlDataPort.h"

namespace Emulator {

void ControlDataPort::resetPort()
{
    m_control = 0;
    m_received = 0xFF;
}

void ControlDataPort::sriWrite(uint16_t address, uint8_t byte, Machine::Time at)
{
    if (address == m_controlAddress) {
        m_control = byte;
        control(byte, at);
    } else {
        m_received = data(byte, at);
    }
}

uint8_t ControlDataPort::sriRead(uint16_t address, Machine::Time at)
{
    return address == m_controlAddress ? m_control : m_received;
}

}  // namespace Emulator
