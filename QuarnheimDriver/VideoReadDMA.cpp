// What the main and secondary video read engines share: each plays a board buffer to its output path and
// differs from the other only in its registers and in the one-shot read that only the secondary engine has.
#include "VideoReadDMA.h"

#include <IOKit/IOLib.h>

#include "RegisterField.h"
#include "VideoDMAFields.h"

using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kAddressAlignmentMask = 127;
constexpr UInt32 kAddressMask = 0x1FFFFFFF;
constexpr UInt32 kStart = 0x80000000;
constexpr UInt32 kRepeatShift = 29;
// Drops bits 31 and 29, the start and repeat bits.
constexpr UInt32 kKeepOutsideStartAndRepeat = 0x5FFFFFFF;
constexpr UInt32 kKeepOutsideFormat = 0xFF0FFFFF;
// Drops bits 27 and 28 together with start and repeat, so changing the still mode also takes back
// the start bit.
constexpr UInt32 kKeepOutsideStill = 0x47FFFFFF;
// Drops start, repeat and bits 24-25. Bits 27-28 are kept, so the still mode outlives each
// command.
constexpr UInt32 kKeepOutsideCommand = 0x5CFFFFFF;
constexpr UInt32 kEnableBit = 0x1;
// 10-bit black: Y' 64 in the second colour register, Cb and Cr 512 in the first.
constexpr UInt32 kBlackLuma = 0x40;
constexpr UInt32 kBlackChroma = 0x02000200;
constexpr UInt32 kColour1ForceBits = 0x80008000;
constexpr UInt32 kColour2ForceBit = 0x8000;

}  // namespace

// `registers` is held by reference and must outlive the engine. The board pointer is null until
// init, which has to run before any method that touches a register.
VideoReadDMA::VideoReadDMA(const Registers& registers) : m_registers(registers), m_dravo(nullptr), m_repeat(true) {}

VideoReadDMA::~VideoReadDMA()
{
    m_dravo = nullptr;
}

void VideoReadDMA::init(Dravo* dravo)
{
    m_dravo = dravo;
    m_repeat = true;
    // These whole-register writes leave the force bits clear: black is loaded but not shown until
    // forceDmaColor(true).
    m_dravo->write(m_registers.colour2, kBlackLuma);
    m_dravo->write(m_registers.colour1, kBlackChroma);
    setVideoFormat(kVideoFormatYUV8BitB);
}

void VideoReadDMA::enable(bool enable)
{
    modifyRegister(m_dravo, m_registers.control2, ~kEnableBit, enable ? kEnableBit : 0);
}

bool VideoReadDMA::isVideoFormatSupported(VideoFormatEnum format) const
{
    return VideoDMAFields::isVideoFormatSupported(format);
}

// The engine stops (start and repeat cleared) before its packing changes.
bool VideoReadDMA::setVideoFormat(VideoFormatEnum format)
{
    // A refused format returns before any write, so a running engine carries on. After an accepted
    // one, sendReadCommand has to set start again.
    if (!VideoDMAFields::isVideoFormatSupported(format)) {
        return false;
    }
    modifyRegister(m_dravo, m_registers.control, kKeepOutsideStartAndRepeat, 0);
    modifyRegister(m_dravo, m_registers.control, kKeepOutsideFormat, VideoDMAFields::formatBits(format));
    return true;
}

UInt32 VideoReadDMA::writeStillMode(VideoOutputStillModeEnum mode)
{
    // Remembered because each sendReadCommand clears the repeat bit and rebuilds it from this
    // flag.
    m_repeat = mode != kVideoOutputStillModePlayOnce;
    return modifyRegister(m_dravo, m_registers.control, kKeepOutsideStill, VideoDMAFields::stillModeBits(mode));
}

void VideoReadDMA::setStillMode(VideoOutputStillModeEnum mode)
{
    writeStillMode(mode);
}

void VideoReadDMA::setStillModeAndVideoFormat(VideoOutputStillModeEnum mode, VideoFormatEnum format)
{
    const UInt32 control = writeStillMode(mode);
    // With an unsupported format the new still mode stays written and the old packing is kept.
    if (VideoDMAFields::isVideoFormatSupported(format)) {
        m_dravo->write(m_registers.control, (control & kKeepOutsideFormat) + VideoDMAFields::formatBits(format));
    }
}

bool VideoReadDMA::setReadAddress(uint32_t address, const char* line)
{
    // The low seven bits must be zero: 0x1080 passes, while 0x1040 leaves 0x40 and is refused.
    if (address & kAddressAlignmentMask) {
        IOLog(line, address);
        return false;
    }
    m_dravo->write(m_registers.address, address & kAddressMask);
    return true;
}

void VideoReadDMA::sendReadCommand(uint32_t address, VideoDMALineModeEnum lineMode)
{
    if (!setReadAddress(address, m_registers.misalignedReadLine)) {
        return;
    }
    // Start is set only after the address is in place. With repeat on, 0x20000000 + 0x80000000
    // gives 0xA0000000, plus the sequence bits.
    modifyRegister(m_dravo, m_registers.control, kKeepOutsideCommand,
                   VideoDMAFields::readSequenceBits(lineMode) + (UInt32(m_repeat) << kRepeatShift) + kStart);
}

void VideoReadDMA::forceDmaColor(bool force)
{
    // Only the force bits change, so the colours survive: after init, forcing turns 0x40 into
    // 0x8040 and 0x02000200 into 0x82008200.
    modifyRegister(m_dravo, m_registers.colour2, ~kColour2ForceBit, force ? kColour2ForceBit : 0);
    modifyRegister(m_dravo, m_registers.colour1, ~kColour1ForceBits, force ? kColour1ForceBits : 0);
}

}  // namespace com_velnor_kdt_Quarnheim
