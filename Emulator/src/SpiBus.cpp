// SPI chip selection and byte transfers.
#include "SpiBus.h"

#include "Log.h"

namespace Emulator {

void SpiBus::reset()
{
    m_selected = 0;
    m_device = nullptr;
    m_control = 0;
    m_received = 0xFF;
}

void SpiBus::sriWrite(uint16_t address, uint8_t byte, Machine::Time at)
{
    if (address == kControlAddress)
        control(byte, at);
    else
        data(byte, at);
}

uint8_t SpiBus::sriRead(uint16_t address, Machine::Time at)
{
    return address == kControlAddress ? m_control : m_received;
}

// A chip is selected for as long as its code stands in bits 7-2; the control bits 1-0 do nothing here. A change
// of the code (to another chip or to 0) ends the selected chip's transfer.
void SpiBus::control(uint8_t byte, Machine::Time at)
{
    m_control = byte;
    uint8_t select = byte >> 2;
    if (select == m_selected)
        return;
    if (m_device)
        m_device->deselect(at);
    m_selected = select;
    m_device = nullptr;
    if (select == 0)
        return;
    auto it = m_devices.find(select);
    if (it == m_devices.end()) {
        m_log.line("no SPI device at chip select %u: its transfers read 0xff", select);
        return;
    }
    m_device = it->second;
    m_device->select(at);
}

void SpiBus::data(uint8_t byte, Machine::Time at)
{
    if (m_device) {
        m_received = m_device->transfer(byte, at);
        return;
    }
    if (m_selected == 0)
        m_log.line("SPI byte 0x%02x sent with no chip selected", byte);
    m_received = 0xFF;
}

}  // namespace Emulator
