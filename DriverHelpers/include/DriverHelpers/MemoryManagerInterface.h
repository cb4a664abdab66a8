// The fixed carving of board memory: count, size and board address of each kind of buffer.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// Buffer addresses are 0xFFFFFFFF for an index out of range.
class MemoryManagerInterface {
public:
    virtual ~MemoryManagerInterface() = default;

    virtual uint32_t getHDVideoBufferCount() const = 0;
    virtual uint32_t getHDVideoBufferSize() const = 0;
    virtual uint32_t getHDVideoBuffer(uint32_t index) const = 0;
    virtual uint32_t getMainVideoBufferCount() const = 0;
    virtual uint32_t getMainVideoBufferSize() const = 0;
    virtual uint32_t getMainVideoBuffer(uint32_t index) const = 0;
    virtual uint32_t getSecondaryVideoBufferCount() const = 0;
    virtual uint32_t getSecondaryVideoBufferSize() const = 0;
    virtual uint32_t getSecondaryVideoBuffer(uint32_t index) const = 0;
    virtual uint32_t getAudioPlaybackBufferCount() const = 0;
    virtual uint32_t getAudioPlaybackBufferSize() const = 0;
    virtual uint32_t getAudioPlaybackBuffer(uint32_t index) const = 0;
    virtual uint32_t getAudioCaptureBufferCount() const = 0;
    virtual uint32_t getAudioCaptureBufferSize() const = 0;
    virtual uint32_t getAudioCaptureBuffer(uint32_t index) const = 0;
    // 0xFFFFFFFF when the board memory is too small for it.
    virtual uint32_t getNandFlashEmulatorBuffer() const = 0;
    virtual uint32_t getNandFlashEmulatorSize() const = 0;
    virtual uint32_t getNandFlashSize() const = 0;
    virtual uint32_t getCodecVideoBufferCount() const = 0;
    virtual uint32_t getCodecVideoBufferSize() const = 0;
    virtual uint32_t getCodecVideoBuffer(uint32_t index) const = 0;
    virtual uint32_t getCodecScaledVideoBufferCount() const = 0;
    virtual uint32_t getCodecScaledVideoBufferSize() const = 0;
    virtual uint32_t getCodecScaledVideoBuffer(uint32_t index) const = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
