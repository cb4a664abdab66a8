// The fixed map of board memory: count, size and board address of each kind of buffer.
#include "MemoryManager.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

// Answers how many buffers of a kind the board has, how big one is and where each starts, from the
// constant rows of g_memoryBufferKinds and the memory size given to init. The count and address
// getters pass their kind to two shared private methods, and address takes its range check from
// count, so both follow the same board rules. Size getters read the row alone. Until init runs the
// memory size is zero, which hides the kinds that need large memory.
MemoryManager::MemoryManager() : m_memorySize(0) {}

MemoryManager::~MemoryManager() = default;

void MemoryManager::init(uint32_t memorySize)
{
    m_memorySize = memorySize;
}

// The enum value is the row number, so enum and table must keep the same order. Codec kinds give 0
// on a 64 MB board; HD gives 8 there and 8 + 2 = 10 at 128 MB.
uint32_t MemoryManager::count(BufferKindEnum kind) const
{
    const BufferKind& row = g_memoryBufferKinds[kind];
    if (row.needsLargeMemory && !hasLargeMemory()) {
        return 0;
    }
    if (kind == kBufferKindHDVideo && hasMoreThanSmallMemory()) {
        return row.count + g_upperHDVideoBufferCount;
    }
    return row.count;
}

// Unsigned 32-bit arithmetic; an index is checked before it is multiplied, so none wraps into a valid address.
uint32_t MemoryManager::address(BufferKindEnum kind, uint32_t index) const
{
    const BufferKind& row = g_memoryBufferKinds[kind];
    if (index < count(kind)) {
        // HD buffers beyond the first eight live above the codec buffers.
        const uint32_t base = index < row.count ? row.base : g_upperHDVideoBufferBase;
        // The upper base is set so that the full index is multiplied, not index - 8: 68440576 + 8
        // x 5529600 = 112677376. Only HD uses it, as no other kind's count exceeds row.count.
        return base + index * row.size;
    }
    // Index 0 of a codec kind also ends here on a 64 MB board. Callers have to compare with
    // kNoBuffer, not zero, because HD buffer 0 lies at address 0.
    IOLog("%s", row.invalidIndexMessage);
    return kNoBuffer;
}

uint32_t MemoryManager::getHDVideoBufferCount() const
{
    return count(kBufferKindHDVideo);
}

uint32_t MemoryManager::getHDVideoBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindHDVideo].size;
}

uint32_t MemoryManager::getHDVideoBuffer(uint32_t index) const
{
    return address(kBufferKindHDVideo, index);
}

uint32_t MemoryManager::getMainVideoBufferCount() const
{
    return count(kBufferKindMainVideo);
}

uint32_t MemoryManager::getMainVideoBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindMainVideo].size;
}

uint32_t MemoryManager::getMainVideoBuffer(uint32_t index) const
{
    return address(kBufferKindMainVideo, index);
}

uint32_t MemoryManager::getSecondaryVideoBufferCount() const
{
    return count(kBufferKindSecondaryVideo);
}

uint32_t MemoryManager::getSecondaryVideoBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindSecondaryVideo].size;
}

uint32_t MemoryManager::getSecondaryVideoBuffer(uint32_t index) const
{
    return address(kBufferKindSecondaryVideo, index);
}

uint32_t MemoryManager::getAudioPlaybackBufferCount() const
{
    return count(kBufferKindAudioPlayback);
}

uint32_t MemoryManager::getAudioPlaybackBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindAudioPlayback].size;
}

uint32_t MemoryManager::getAudioPlaybackBuffer(uint32_t index) const
{
    return address(kBufferKindAudioPlayback, index);
}

uint32_t MemoryManager::getAudioCaptureBufferCount() const
{
    return count(kBufferKindAudioCapture);
}

uint32_t MemoryManager::getAudioCaptureBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindAudioCapture].size;
}

uint32_t MemoryManager::getAudioCaptureBuffer(uint32_t index) const
{
    return address(kBufferKindAudioCapture, index);
}

// No log line: asking is how a caller learns whether the board has the area.
uint32_t MemoryManager::getNandFlashEmulatorBuffer() const
{
    return hasLargeMemory() ? m_memorySize - g_nandFlashEmulatorSize : kNoBuffer;
}

// The same value on every board, so only getNandFlashEmulatorBuffer tells whether the area exists.
uint32_t MemoryManager::getNandFlashEmulatorSize() const
{
    return g_nandFlashEmulatorSize;
}

uint32_t MemoryManager::getNandFlashSize() const
{
    return g_nandFlashSize;
}

uint32_t MemoryManager::getCodecVideoBufferCount() const
{
    return count(kBufferKindCodecVideo);
}

// Stays 8294400 even where the count is 0, so a nonzero size does not show that the board has
// codec buffers.
uint32_t MemoryManager::getCodecVideoBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindCodecVideo].size;
}

uint32_t MemoryManager::getCodecVideoBuffer(uint32_t index) const
{
    return address(kBufferKindCodecVideo, index);
}

uint32_t MemoryManager::getCodecScaledVideoBufferCount() const
{
    return count(kBufferKindCodecScaledVideo);
}

uint32_t MemoryManager::getCodecScaledVideoBufferSize() const
{
    return g_memoryBufferKinds[kBufferKindCodecScaledVideo].size;
}

uint32_t MemoryManager::getCodecScaledVideoBuffer(uint32_t index) const
{
    // Index 2, the last, gives 100235776 + 2 x 4147200 = 108530176.
    return address(kBufferKindCodecScaledVideo, index);
}

}  // namespace com_velnor_kdt_Quarnheim
