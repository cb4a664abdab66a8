// The box's PCI configuration space: identifiers, command register, the two memory BARs, the MSI capability and
// the firmware version dword at 0xC4.
#pragma once

#include <cstdint>

namespace Emulator {

class ConfigSpace {
public:
    static constexpr uint16_t kVendorId = 0x1F40;
    // The usual device identifier, and the one the fallback design presents when the flash holds no firmware.
    static constexpr uint16_t kDeviceId = 0x82D0;
    static constexpr uint16_t kFallbackDeviceId = 0x82E0;
    static constexpr uint32_t kFirmwareVersionOffset = 0xC4;

    ConfigSpace(uint32_t bar0Size, uint32_t bar1Size);

    // What the configured FPGA presents: device identifier and firmware version (version | build << 8 |
    // track << 16).
    void setFirmware(uint16_t deviceId, uint32_t version);
    // Power-up: command register, BARs and MSI back to 0.
    void reset();

    // 4-byte aligned offsets below 0x1000; the extended space beyond 0x100 holds nothing.
    uint32_t read(uint32_t offset) const;
    void write(uint32_t offset, uint32_t value);

    bool memorySpaceEnabled() const { return m_command & kMemorySpace; }
    bool busMasterEnabled() const { return m_command & kBusMaster; }
    bool msiEnabled() const { return m_msiControl & 1; }

private:
    static constexpr uint16_t kMemorySpace = 1 << 1;
    static constexpr uint16_t kBusMaster = 1 << 2;
    static constexpr uint16_t kInterruptDisable = 1 << 10;
    static constexpr uint32_t kMsiOffset = 0x50;

    uint32_t barMask(int bar) const { return m_barSize[bar] ? ~(m_barSize[bar] - 1) : 0; }

    uint32_t m_barSize[2];
    uint16_t m_deviceId = kDeviceId;
    uint32_t m_firmwareVersion = 0;
    uint16_t m_command = 0;
    uint32_t m_bar[2] = {};
    uint8_t m_interruptLine = 0;
    uint16_t m_msiControl = 0;
    uint32_t m_msiAddress[2] = {};
    uint16_t m_msiData = 0;
};

}  // namespace Emulator
