// The HDMI receiver at I2C 0x98: a register file whose status registers follow the HDMI input: input valid
// (0x2F bit 5), AVI InfoFrame present (0x5B bit 3), its colour space (0x81 bits 6-5) and video code (0x84).
#pragma once

#include "I2cRegisterChip.h"

#include "Emulator/Signals.h"

namespace Emulator {

class VideoSignals;

class HdmiReceiverChip : public I2cRegisterChip {
public:
    HdmiReceiverChip(const VideoSignals& signals, const Log& log);

    void setColourSpace(HdmiColourSpace colourSpace) { m_colourSpace = colourSpace; }

protected:
    bool writable(size_t reg) const override;
    uint8_t value(size_t reg) override;

private:
    uint8_t status(size_t reg) const;

    const VideoSignals& m_signals;
    HdmiColourSpace m_colourSpace = HdmiColourSpace::YCbCr422;
};

}  // namespace Emulator
