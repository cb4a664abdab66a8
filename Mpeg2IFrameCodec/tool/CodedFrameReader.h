// Cuts a file of coded frames back to back into frames, each from one sequence header to the next, holding only
// the frame at hand and what was read past it.
#pragma once

#include "InputFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mpeg2i {

// The offset of the first sequence header code (00 00 01 B3) in data[from, end), or `end` when there is none.
size_t FindSequenceHeader(const uint8_t* data, size_t from, size_t end);

class CodedFrameReader {
public:
    explicit CodedFrameReader(InputFile& file) : m_file(file) {}

    // The next frame, valid until the next call; false at the end of the file or when reading failed.
    bool Next(const uint8_t** frame, size_t* bytes);
    bool failed() const { return m_failed; }

private:
    // Moves what is left to the front, grows the buffer when it is full, and reads more; false when nothing came.
    bool Fill();

    InputFile& m_file;
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_capacity = 0;
    size_t m_begin = 0;      // the current frame's first byte
    size_t m_end = 0;        // the end of what has been read
    size_t m_frameBytes = 0; // the current frame's length, consumed at the next call
    bool m_endOfFile = false;
    bool m_failed = false;
};

} // namespace mpeg2i
