// The control-word fields that the audio read and write engines share.
#pragma once

#include <IOKit/IOTypes.h>

namespace com_velnor_kdt_Quarnheim {

// Enabling rewrites the control word: start and synchronous bits cleared, bit 27 the state, bits 21, 22 and 13
// set (the length field then reads 0x2000).
constexpr UInt32 kAudioDMAKeepOnEnable = 0x379F0000;
constexpr UInt32 kAudioDMAEnabled = 0x08000000;
constexpr UInt32 kAudioDMAEnableFixedBits = 0x00602000;
constexpr UInt32 kAudioDMALengthMask = 0xFFFF;
constexpr UInt32 kAudioDMASynchronousShift = 30;

constexpr UInt32 audioDMAEnableBits(bool on)
{
    return (on ? kAudioDMAEnabled : 0) + kAudioDMAEnableFixedBits;
}

// The block length (low 16 bits) and the synchronous-start bit of a command.
constexpr UInt32 audioDMACommandBits(UInt32 length, bool synchronous)
{
    return (length & kAudioDMALengthMask) + (UInt32(synchronous) << kAudioDMASynchronousShift);
}

}  // namespace com_velnor_kdt_Quarnheim
