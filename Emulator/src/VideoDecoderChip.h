// The analog video decoder at I2C 0x42: a register file whose reset bit (0x0F bit 7) puts every register back to
// its power-up value, and whose status registers (0x10 to 0x13) follow the signal on the analog input.
#pragma once

#include "I2cRegisterChip.h"

namespace Emulator {

class VideoSignals;

class VideoDecoderChip : public I2cRegisterChip {
public:
    VideoDecoderChip(const VideoSignals& signals, const Log& log);

protected:
    bool writable(size_t reg) const override;
    void written(size_t reg, uint8_t value) override;
    uint8_t value(size_t reg) override;

private:
    const VideoSignals& m_signals;
};

}  // namespace Emulator
