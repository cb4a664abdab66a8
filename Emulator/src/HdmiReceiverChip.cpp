// The HDMI receiver at I2C 0x98: a register file whose status registers follow the HDMI input: input valid
// (0x2F bit 5), AVI InfoFrame present (0x5B bit 3), its colour space (0x81 bits 6-5) and video code (0x84).
#include "HdmiReceiverChip.h"

#include "VideoSignals.h"

namespace Emulator {

namespace {

constexpr size_t kInputStatus = 0x2F;
constexpr size_t kInfoFrames = 0x5B;
constexpr size_t kAviColourSpace = 0x81;
constexpr size_t kAviVideoCode = 0x84;

// The CEA-861 video code a source sends for a standard; 0 when HDMI has none.
uint8_t videoCode(int standard)
{
    static const uint8_t kCodes[39] = {
        6, 21, 21, 19, 4, 20, 5, 32, 33, 34,   // 0-9
        0, 17, 2, 7, 22, 22, 0, 18, 3, 0,      // 10-19
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0,          // 20-29
        0, 0, 0, 0, 32, 33, 34, 32, 34,        // 30-38
    };
    return standard >= 0 && standard < 39 ? kCodes[standard] : 0;
}

}  // namespace

HdmiReceiverChip::HdmiReceiverChip(const VideoSignals& signals, const Log& log)
    : I2cRegisterChip("HDMI receiver", 256, log), m_signals(signals)
{
}

bool HdmiReceiverChip::writable(size_t reg) const
{
    return reg != kInputStatus && reg != kInfoFrames && reg != kAviColourSpace && reg != kAviVideoCode;
}

uint8_t HdmiReceiverChip::value(size_t reg)
{
    if (!writable(reg))
        registers()[reg] = status(reg);
    return registers()[reg];
}

uint8_t HdmiReceiverChip::status(size_t reg) const
{
    const auto& signal = m_signals.input(int(VideoInput::Hdmi));
    const bool infoFrame = signal && m_colourSpace != HdmiColourSpace::RgbWithoutInfoFrame;
    switch (reg) {
    case kInputStatus:
        return signal ? 0x20 : 0x00;
    case kInfoFrames:
        return infoFrame ? 0x08 : 0x00;
    case kAviColourSpace:
        if (!infoFrame)
            return 0;
        if (m_colourSpace == HdmiColourSpace::YCbCr422)
            return 0x20;
        return m_colourSpace == HdmiColourSpace::YCbCr444 ? 0x40 : 0x00;
    default:
        return infoFrame ? videoCode(signal->standard) : 0;
    }
}

}  // namespace Emulator
