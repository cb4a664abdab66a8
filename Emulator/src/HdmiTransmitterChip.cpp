// The HDMI transmitter at I2C 0x72: its registers follow the monitor on the HDMI output; the rising edges of its
// interrupt output set FPGA status bit 5.
#include "HdmiTransmitterChip.h"

#include <algorithm>

namespace Emulator {

namespace {

constexpr uint8_t kHotPlug = 0x40;
constexpr uint8_t kMonitorSense = 0x20;
constexpr uint8_t kHotPlugInterrupt = 0x80;
constexpr uint8_t kMonitorSenseInterrupt = 0x40;
constexpr uint8_t kEdidReadyInterrupt = 0x04;
constexpr size_t kRegisters = 256;

}  // namespace

HdmiTransmitterChip::HdmiTransmitterChip(std::span<uint8_t> edidMemory, const Log& log)
    : I2cRegisterChip("HDMI transmitter", kRegisters, log), m_edidMemory(edidMemory)
{
    registers()[kPower] = kPowerDown;
}

void HdmiTransmitterChip::plugMonitor(const std::vector<uint8_t>& edid)
{
    m_monitorEdid = edid;
    m_monitorEdid.resize(kEdidSize);
    m_monitor = true;
    m_interrupts |= kHotPlugInterrupt | kMonitorSenseInterrupt;
    if (m_powered)
        loadEdid();
    updateOutput();
}

void HdmiTransmitterChip::unplugMonitor()
{
    m_monitor = false;
    m_interrupts |= kHotPlugInterrupt | kMonitorSenseInterrupt;
    updateOutput();
}

// The output stays up while the driver's path serves the causes it reports, so an acknowledge that leaves it up
// sends nothing again: the path reads the chip's status until it is clear, and only a new edge is a new message.
void HdmiTransmitterChip::acknowledge(uint32_t bits)
{
    if (bits & kInterruptBit)
        m_latched = false;
}

void HdmiTransmitterChip::updateOutput()
{
    const bool output = (m_interrupts & registers()[kInterruptEnable]) != 0;
    if (output && !m_output)
        m_latched = true;
    m_output = output;
}

void HdmiTransmitterChip::written(size_t reg, uint8_t value)
{
    if (reg == kInterruptStatus)
        m_interrupts &= ~value;
    else if (reg == kPower)
        setPowered(poweredUp());
    updateOutput();
}

uint8_t HdmiTransmitterChip::value(size_t reg)
{
    if (reg == kInterruptStatus)
        return m_interrupts;
    if (reg == kStatus) {
        const uint8_t sensed = m_monitor ? kHotPlug | kMonitorSense : 0;
        return uint8_t((registers()[reg] & ~(kHotPlug | kMonitorSense)) | sensed);
    }
    return registers()[reg];
}

// The EDID is read once per power-up with a monitor, not at each write that keeps the power on.
void HdmiTransmitterChip::setPowered(bool powered)
{
    if (powered && !m_powered && m_monitor)
        loadEdid();
    m_powered = powered;
}

void HdmiTransmitterChip::loadEdid()
{
    std::copy_n(m_monitorEdid.begin(), std::min(m_edidMemory.size(), m_monitorEdid.size()), m_edidMemory.begin());
    m_interrupts |= kEdidReadyInterrupt;
}

}  // namespace Emulator
