// The HDMI transmitter at I2C 0x72: a register file with the monitor's side of the HDMI output: hot plug (0x42 bit
// 6), monitor sense (0x42 bit 5), power-down (0x41 bit 6), interrupt enable (0x94) and write-1-to-clear status
// (0x96: bit 7 hot plug, bit 6 monitor sense, bit 2 EDID ready). Its interrupt output is up while any enabled bit
// is; the FPGA latches each rising edge of it in status bit 5. Powered up with a monitor attached, it copies the
// monitor's EDID into its EDID memory (0x7E) and reports EDID ready.
#pragma once

#include "I2cRegisterChip.h"
#include "InterruptBlock.h"

#include <span>
#include <vector>

namespace Emulator {

class HdmiTransmitterChip : public I2cRegisterChip, public InterruptSource {
public:
    static constexpr uint32_t kInterruptBit = 1u << 5;
    static constexpr size_t kEdidSize = 256;

    HdmiTransmitterChip(std::span<uint8_t> edidMemory, const Log& log);

    // A monitor with that EDID (256 bytes, shorter ones are padded with 0) on the output, or none.
    void plugMonitor(const std::vector<uint8_t>& edid);
    void unplugMonitor();

    uint32_t pendingBits() override { return m_latched ? kInterruptBit : 0; }
    void acknowledge(uint32_t bits) override;

protected:
    void written(size_t reg, uint8_t value) override;
    uint8_t value(size_t reg) override;

private:
    bool poweredUp() { return (registers()[kPower] & kPowerDown) == 0; }
    void setPowered(bool powered);
    void loadEdid();
    // After every change of the status or the enable: a rising edge of the interrupt output sets the latch.
    void updateOutput();

    static constexpr size_t kPower = 0x41;
    static constexpr size_t kStatus = 0x42;
    static constexpr size_t kInterruptEnable = 0x94;
    static constexpr size_t kInterruptStatus = 0x96;
    static constexpr uint8_t kPowerDown = 0x40;

    std::span<uint8_t> m_edidMemory;
    std::vector<uint8_t> m_monitorEdid;
    bool m_monitor = false;
    bool m_powered = false;
    uint8_t m_interrupts = 0;
    bool m_output = false;
    bool m_latched = false;
};

}  // namespace Emulator
