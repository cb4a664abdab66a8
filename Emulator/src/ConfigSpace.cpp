// PCI configuration reads and writes of the box.
#include "ConfigSpace.h"

namespace Emulator {

namespace {

// Answers PCI configuration accesses from a few stored fields, with fixed identity and capability
// bits added on read. Writes keep only the bits the box supports, so reading back shows a driver
// what took effect. Offsets are matched exactly as whole 32-bit registers.
constexpr uint32_t kClassMultimediaVideo = 0x04000000;
constexpr uint32_t kRevision = 0x01;
constexpr uint32_t kStatusCapabilities = 0x0010u << 16;
constexpr uint32_t kPrefetchable = 0x8;
constexpr uint16_t kMsi64Bit = 1 << 7;
constexpr uint32_t kInterruptPinA = 1 << 8;

}  // namespace

ConfigSpace::ConfigSpace(uint32_t bar0Size, uint32_t bar1Size) : m_barSize{bar0Size, bar1Size} {}

void ConfigSpace::setFirmware(uint16_t deviceId, uint32_t version)
{
    m_deviceId = deviceId;
    m_firmwareVersion = version;
}

// Clears what the host programmed; the device ID, firmware version and BAR sizes stay.
void ConfigSpace::reset()
{
    m_command = 0;
    m_bar[0] = m_bar[1] = 0;
    m_interruptLine = 0;
    m_msiControl = 0;
    m_msiAddress[0] = m_msiAddress[1] = 0;
    m_msiData = 0;
}

uint32_t ConfigSpace::read(uint32_t offset) const
{
    switch (offset) {
    case 0x00:
    case 0x2C:
        // Vendor in the low half, device in the high half; the subsystem ID at 0x2C repeats the
        // same pair.
        return kVendorId | uint32_t(m_deviceId) << 16;
    case 0x04:
        return kStatusCapabilities | m_command;
    case 0x08:
        return kClassMultimediaVideo | kRevision;
    case 0x10:
        return m_bar[0] & barMask(0);
    case 0x14:
        // A second BAR of size 0 reads as 0, which tells the host that it does not exist.
        return m_barSize[1] ? (m_bar[1] & barMask(1)) | kPrefetchable : 0;
    case 0x34:
        return kMsiOffset;
    case 0x3C:
        return kInterruptPinA | m_interruptLine;
    case kMsiOffset:
        return 0x05 | uint32_t(m_msiControl | kMsi64Bit) << 16;
    case kMsiOffset + 4:
        return m_msiAddress[0];
    case kMsiOffset + 8:
        return m_msiAddress[1];
    case kMsiOffset + 12:
        return m_msiData;
    case kFirmwareVersionOffset:
        return m_firmwareVersion;
    default:
        return 0;
    }
}

void ConfigSpace::write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case 0x04:
        // The cast drops the status half, and the mask drops unsupported command bits.
        m_command = uint16_t(value) & (kMemorySpace | kBusMaster | kInterruptDisable);
        break;
    case 0x10:
    case 0x14:
        // Writing all ones and reading back gives the BAR's size.
        m_bar[(offset - 0x10) / 4] = value;
        break;
    case 0x3C:
        m_interruptLine = uint8_t(value);
        break;
    case kMsiOffset:
        // Only the MSI enable bit is kept: writing 0x00010000 stores 1, and the register then
        // reads 0x00810005.
        m_msiControl = (value >> 16) & 1;
        break;
    case kMsiOffset + 4:
        // MSI addresses are 4-byte aligned, so the two low bits are cleared.
        m_msiAddress[0] = value & ~3u;
        break;
    case kMsiOffset + 8:
        m_msiAddress[1] = value;
        break;
    case kMsiOffset + 12:
        m_msiData = uint16_t(value);
        break;
    default:
        break;
    }
}

}  // namespace Emulator
