// Splitting coded input into frames at their sequence headers, reading the file a piece at a time.
#include "CodedFrameReader.h"

#include <algorithm>
#include <cstring>

namespace mpeg2i {

namespace {

// Finds frame boundaries in a sliding buffer over the input file. Next drops the previous frame,
// searches for the following sequence header and calls Fill for more bytes until one turns up or
// the file ends. Fill may move or replace the buffer, which is why a returned frame lasts only
// until the next call.
constexpr size_t kFirstCapacity = size_t{1} << 20;
constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};

} // namespace

size_t FindSequenceHeader(const uint8_t* data, size_t from, size_t end)
{
    // Also covers the first call, when the buffer is still null and empty.
    if (from >= end)
        return end;
    const void* found = memmem(data + from, end - from, kSequenceHeader, sizeof kSequenceHeader);
    return found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) : end;
}

bool CodedFrameReader::Fill()
{
    if (m_endOfFile)
        return false;
    if (m_begin > 0) {
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_end == m_capacity) {
        size_t capacity = std::max(kFirstCapacity, 2 * m_capacity);
        std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
        if (m_end > 0)
            std::memcpy(grown.get(), m_buffer.get(), m_end);
        m_buffer = std::move(grown);
        m_capacity = capacity;
    }
    size_t got = 0;
    if (!m_file.Read(m_buffer.get() + m_end, m_capacity - m_end, &got)) {
        m_failed = true;
        m_endOfFile = true;
        return false;
    }
    m_end += got;
    m_endOfFile = got == 0;
    return got > 0;
}

bool CodedFrameReader::Next(const uint8_t** frame, size_t* bytes)
{
    m_begin += m_frameBytes;
    m_frameBytes = 0;
    // Searched from the frame's start, so that compaction by Fill does not move the place already searched.
    size_t searched = 4;
    for (;;) {
        size_t next = FindSequenceHeader(m_buffer.get(), m_begin + searched, m_end);
        if (next < m_end) {
            m_frameBytes = next - m_begin;
            break;
        }
        // The last 3 bytes are searched again, since a header may be split between two reads:
        // after 100 bytes without one, the search resumes at 97.
        searched = std::max<size_t>(searched, m_end - m_begin >= 3 ? m_end - m_begin - 3 : 0);
        if (!Fill()) {
            if (m_failed || m_begin == m_end)
                return false;
            // No header follows the last frame, so it takes all that is left.
            m_frameBytes = m_end - m_begin;
            break;
        }
    }
    *frame = m_buffer.get() + m_begin;
    *bytes = m_frameBytes;
    return true;
}

} // namespace mpeg2i
