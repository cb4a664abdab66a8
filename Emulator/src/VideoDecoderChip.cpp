// The analog video decoder at I2C 0x42: a register file whose reset bit (0x0F bit 7) puts every register back to
// its power-up value, and whose status registers (0x10 to 0x13) follow the signal on the analog input.
#include "VideoDecoderChip.h"

#include "VideoSignals.h"

#include <algorithm>

namespace Emulator {

namespace {

constexpr size_t kPowerManagement = 0x0F;
constexpr uint8_t kReset = 0x80;
constexpr size_t kStatus1 = 0x10;   // bit 0: a composite or Y/C signal is locked
constexpr size_t kStatus3 = 0x12;   // bit 6: no component signal
constexpr size_t kLastStatus = 0x13;

}  // namespace

VideoDecoderChip::VideoDecoderChip(const VideoSignals& signals, const Log& log)
    : I2cRegisterChip("video decoder", 256, log), m_signals(signals)
{
}

bool VideoDecoderChip::writable(size_t reg) const
{
    return reg < kStatus1 || reg > kLastStatus;
}

// The reset bit clears itself with the rest of the registers.
void VideoDecoderChip::written(size_t reg, uint8_t value)
{
    if (reg == kPowerManagement && (value & kReset))
        std::fill(registers().begin(), registers().end(), 0);
}

uint8_t VideoDecoderChip::value(size_t reg)
{
    const bool signal = m_signals.input(int(VideoInput::Analog)).has_value();
    if (reg == kStatus1)
        registers()[reg] = signal ? 0x01 : 0x00;
    else if (reg == kStatus3)
        registers()[reg] = signal ? 0x00 : 0x40;
    return registers()[reg];
}

}  // namespace Emulator
