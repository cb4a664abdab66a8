// Encoded frames' buffers kept for reuse within a compression session.
#include "EncodedFrameBufferPool.h"

#include <new>

namespace QuickTimeLayer {

std::unique_ptr<uint8_t[]> EncodedFrameBufferPool::take(size_t size)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only an exact size match is reused, the last returned buffer first. Otherwise the
        // allocation below runs outside the lock.
        if (size == m_size && !m_buffers.empty()) {
            std::unique_ptr<uint8_t[]> buffer = std::move(m_buffers.back());
            m_buffers.pop_back();
            return buffer;
        }
    }
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

void EncodedFrameBufferPool::giveBack(std::unique_ptr<uint8_t[]> buffer, size_t size)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // The kept size follows the last buffer returned: after several of 1000 bytes, one of 2000
    // frees them all.
    if (size != m_size) {
        m_buffers.clear();
        m_size = size;
    }
    // Past the limit, buffer is freed as the parameter goes out of scope.
    if (m_buffers.size() < kKept)
        m_buffers.push_back(std::move(buffer));
}

}  // namespace QuickTimeLayer
