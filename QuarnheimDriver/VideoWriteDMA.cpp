// The video write engine: stores the selected input into board memory, one frame or field per command, and
// fans out the input vertical sync (status bit 23).
#include "VideoWriteDMA.h"

#include <IOKit/IOLib.h>

#include "RegisterField.h"
#include "VideoDMAFields.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kTimeStampRegister = kDravoRegister165;
constexpr DravoRegisterEnum kAddressRegister = kDravoRegister167;
constexpr DravoRegisterEnum kControlRegister = kDravoRegister168;
constexpr DravoRegisterEnum kControl2Register = kDravoRegister169;

constexpr UInt32 kAddressAlignmentMask = 127;
constexpr UInt32 kAddressMask = 0x1FFFFFFF;
constexpr UInt32 kStart = 0x80000000;
// Drops bit 31 as well as the format bits 20-23, so a format change needs a new sendWriteCommand
// to start the engine again.
constexpr UInt32 kKeepOutsideFormat = 0x7F0FFFFF;
constexpr UInt32 kKeepOutsideSequence = 0x7CFFFFFF;
// The exact complement of kPitchMask: bits 16-26 are replaced, and the enable bit in the same
// register is kept.
constexpr UInt32 kKeepOutsidePitch = 0xF800FFFF;
constexpr UInt32 kPitchMask = 0x07FF0000;
constexpr UInt32 kEnableBit = 0x1;

}  // namespace

// The field indicator reads 0 until the interrupt filter stores the first one. init must supply
// the board before any register is used.
VideoWriteDMA::VideoWriteDMA() : m_dravo(nullptr), m_fieldIndicator(0) {}

VideoWriteDMA::~VideoWriteDMA()
{
    m_dravo = nullptr;
}

void VideoWriteDMA::init(Dravo* dravo)
{
    m_dravo = dravo;
    setVideoFormat(kVideoFormatYUV8BitB);
}

void VideoWriteDMA::enable(bool enable)
{
    modifyRegister(m_dravo, kControl2Register, ~kEnableBit, enable ? kEnableBit : 0);
}

bool VideoWriteDMA::isVideoFormatSupported(VideoFormatEnum format) const
{
    return VideoDMAFields::isVideoFormatSupported(format);
}

// Rewriting the control register clears its start bit.
bool VideoWriteDMA::setVideoFormat(VideoFormatEnum format)
{
    // A refused format is logged and leaves the control register, start bit included, as it was.
    if (!VideoDMAFields::isVideoFormatSupported(format)) {
        IOLog("VideoWriteDMA::setVideoFormat - Format %u is not supported\n", format);
        return false;
    }
    modifyRegister(m_dravo, kControlRegister, kKeepOutsideFormat, VideoDMAFields::formatBits(format));
    return true;
}

uint32_t VideoWriteDMA::getVideoFieldIndicator() const
{
    // An atomic load, since the interrupt filter may store a new value while the work loop reads.
    return m_fieldIndicator.load();
}

// A progressive command leaves the pitch as the last field command set it.
void VideoWriteDMA::sendWriteCommand(uint32_t address, VideoDMALineModeEnum lineMode, int pitch)
{
    // A misaligned address returns before any write, so no command is started and the previous
    // settings stay.
    if (address & kAddressAlignmentMask) {
        IOLog("VideoWriteDMA::sendWriteCommand - %08X is not 128-byte aligned!\n", address);
        return;
    }
    m_dravo->write(kAddressRegister, address & kAddressMask);
    if (lineMode != kVideoDMALineModeProgressive) {
        // The pitch has 11 bits, so 2047 is the largest that fits; 2048 would shift to 0x08000000
        // and be masked to 0. This write comes before the start bit, so the field begins with its
        // own pitch.
        modifyRegister(m_dravo, kControl2Register, kKeepOutsidePitch, (UInt32(pitch) << 16) & kPitchMask);
    }
    modifyRegister(m_dravo, kControlRegister, kKeepOutsideSequence,
                   VideoDMAFields::writeSequenceBits(lineMode) + kStart);
}

void VideoWriteDMA::getTimeStamp(uint32_t* timeStamp)
{
    // The local gives the read a UInt32 to fill, whatever type uint32_t is, and the caller gets 0
    // if nothing is stored.
    UInt32 value = 0;
    m_dravo->read(kTimeStampRegister, &value);
    *timeStamp = value;
}

}  // namespace com_velnor_kdt_Quarnheim
