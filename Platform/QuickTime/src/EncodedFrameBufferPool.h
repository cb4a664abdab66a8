// The buffers of a compression session's encoded frames, kept for its next frames once released.
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>
#include <mutex>
#include <vector>

namespace QuickTimeLayer {

// A new buffer's pages are faulted in and cleared by the system on first touch, which for a large frame costs as
// much as the compressor's copy into it: a stream's frames reuse the buffers of the frames its program released.
class EncodedFrameBufferPool {
public:
    // A buffer of `size` bytes, not cleared; nullptr when memory is short.
    std::unique_ptr<uint8_t[]> take(size_t size);
    void giveBack(std::unique_ptr<uint8_t[]> buffer, size_t size);

private:
    // Enough for the frames a steady stream has in flight; a queue that grows past them frees the rest.
    static constexpr size_t kKept = 8;

    std::mutex m_lock;
    size_t m_size = 0;  // of every kept buffer: a stream's frames ask for one size
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
};

}  // namespace QuickTimeLayer
