// The carving of board memory: each kind of buffer follows the previous one without a gap.
#include "MemoryManager.h"

namespace com_velnor_kdt_Quarnheim {

// Whole frames of 1080 lines: HD 1080 x 5,120 bytes, main 1080 x 4,800, codec 1080 x 7,680, codec scaled 1080 x
// 3,840. Every base is a multiple of 128 bytes and below 2^29, as the DMA engines need.
const MemoryManager::BufferKind g_memoryBufferKinds[MemoryManager::kBufferKindCount] = {
    {0, 5529600, 8, false, "MemoryManager::getHDVideoBuffer - invalid buffer index\n"},
    {44236800, 5184000, 3, false, "MemoryManager::getMainVideoBuffer - invalid buffer index\n"},
    {59788800, 2073600, 3, false, "MemoryManager::getSecondaryVideoBuffer - invalid buffer index\n"},
    {66009600, 32768, 22, false, "MemoryManager::getAudioPlaybackBuffer - invalid buffer index\n"},
    {66730496, 32768, 10, false, "MemoryManager::getAudioCaptureBuffer - invalid buffer index\n"},
    {0x3FF3A00, 8294400, 4, true, "MemoryManager::getCodecVideoBuffer - invalid buffer index\n"},
    {100235776, 4147200, 3, true, "MemoryManager::getCodecScaledVideoBuffer - invalid buffer index\n"},
};

// Buffer 8 lands at 112,677,376, right after the last codec scaled buffer.
const uint32_t g_upperHDVideoBufferBase = 68440576;
const uint32_t g_upperHDVideoBufferCount = 2;
const uint32_t g_nandFlashEmulatorSize = 0x1100000;
const uint32_t g_nandFlashSize = 0x1000000;

}  // namespace com_velnor_kdt_Quarnheim
