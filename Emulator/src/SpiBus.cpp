// SPI chip selection and byte transfers.
#include "SpiBus.h"

#include "Log.h"

namespace Emulator {

void SpiBus::reset()
{
    m_selected = 0;
    m_device = nullptr;
    resetPort();
}

// A chip is selected for as long as its code stands in bits 7-2; the control bits 1-0 do nothing here. A change
// of the code (to another chip or to 0) ends the selected chip's transfer.
void SpiBus::control(uint8_t byte, Machine::Time at)
{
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

uint8_t SpiBus::data(uint8_t byte, Machine::Time at)
{
    if (m_device)
        return m_device->transfer(byte, at);
    if (m_selected == 0)
        m_log.line("SPI byte 0x%02x sent with no chip selected", byte);
    return 0xFF;
}

}  // namespace Emulator
