// The fixed map of board memory: count, size and board address of each kind of buffer.
#pragma once

#include <stdint.h>

#include <DriverHelpers/MemoryManagerInterface.h>

namespace com_velnor_kdt_Quarnheim {

// Immutable after init (which runs before any nub is published): any thread, interrupt context too, may call it.
class MemoryManager : public com_velnor_kdt_DriverHelpers::MemoryManagerInterface {
public:
    // The kinds of buffer, each with its row in g_memoryBufferKinds.
    enum BufferKindEnum : int {
        kBufferKindHDVideo,
        kBufferKindMainVideo,
        kBufferKindSecondaryVideo,
        kBufferKindAudioPlayback,
        kBufferKindAudioCapture,
        kBufferKindCodecVideo,
        kBufferKindCodecScaledVideo,
        kBufferKindCount
    };

    struct BufferKind {
        uint32_t base;   // board address of buffer 0
        uint32_t size;   // bytes of one buffer
        uint32_t count;  // on a board that has the kind at all
        bool needsLargeMemory;  // only on a board of 128 MB
        const char* invalidIndexMessage;
    };

    static constexpr uint32_t kNoBuffer = 0xFFFFFFFF;
    static constexpr uint32_t kSmallMemorySize = 0x4000000;
    static constexpr uint32_t kLargeMemorySize = 0x8000000;

    MemoryManager();
    ~MemoryManager() override;
    MemoryManager(const MemoryManager&) = delete;
    MemoryManager& operator=(const MemoryManager&) = delete;

    // Bytes of board memory: 0x4000000 or 0x8000000.
    void init(uint32_t memorySize);

    uint32_t getHDVideoBufferCount() const override;
    uint32_t getHDVideoBufferSize() const override;
    uint32_t getHDVideoBuffer(uint32_t index) const override;
    uint32_t getMainVideoBufferCount() const override;
    uint32_t getMainVideoBufferSize() const override;
    uint32_t getMainVideoBuffer(uint32_t index) const override;
    uint32_t getSecondaryVideoBufferCount() const override;
    uint32_t getSecondaryVideoBufferSize() const override;
    uint32_t getSecondaryVideoBuffer(uint32_t index) const override;
    uint32_t getAudioPlaybackBufferCount() const override;
    uint32_t getAudioPlaybackBufferSize() const override;
    uint32_t getAudioPlaybackBuffer(uint32_t index) const override;
    uint32_t getAudioCaptureBufferCount() const override;
    uint32_t getAudioCaptureBufferSize() const override;
    uint32_t getAudioCaptureBuffer(uint32_t index) const override;
    uint32_t getNandFlashEmulatorBuffer() const override;
    uint32_t getNandFlashEmulatorSize() const override;
    uint32_t getNandFlashSize() const override;
    uint32_t getCodecVideoBufferCount() const override;
    uint32_t getCodecVideoBufferSize() const override;
    uint32_t getCodecVideoBuffer(uint32_t index) const override;
    uint32_t getCodecScaledVideoBufferCount() const override;
    uint32_t getCodecScaledVideoBufferSize() const override;
    uint32_t getCodecScaledVideoBuffer(uint32_t index) const override;

private:
    bool hasMoreThanSmallMemory() const { return m_memorySize > kSmallMemorySize; }
    bool hasLargeMemory() const { return m_memorySize >= kLargeMemorySize; }
    uint32_t count(BufferKindEnum kind) const;
    // kNoBuffer, with the kind's log line, for an index the board does not have.
    uint32_t address(BufferKindEnum kind, uint32_t index) const;

    uint32_t m_memorySize;
};

extern const MemoryManager::BufferKind g_memoryBufferKinds[MemoryManager::kBufferKindCount];
// HD buffers 8 and 9 of a board with more than 64 MB: buffer n lies at this base + n x the HD size.
extern const uint32_t g_upperHDVideoBufferBase;
extern const uint32_t g_upperHDVideoBufferCount;
// The area that emulates the codec's NAND flash, at the top of a board of 128 MB, and the flash it emulates.
extern const uint32_t g_nandFlashEmulatorSize;
extern const uint32_t g_nandFlashSize;

}  // namespace com_velnor_kdt_Quarnheim
