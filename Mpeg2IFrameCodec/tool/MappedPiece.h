// A piece of a file mapped read-only with its pages in place, so that a frame is coded straight from the page
// cache instead of being copied into a buffer first; unmapped when it goes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg2i {

class MappedPiece {
public:
    MappedPiece() = default;
    ~MappedPiece() { Unmap(); }
    MappedPiece(const MappedPiece&) = delete;
    MappedPiece& operator=(const MappedPiece&) = delete;

    // Maps `bytes` bytes of `fd` from `offset` in place of any earlier piece. False when they cannot be mapped
    // or are not all in the file (cut short since it was measured); the piece is then empty.
    bool Map(int fd, size_t offset, size_t bytes);
    const uint8_t* data() const { return m_data; }

private:
    void Unmap();

    void* m_base = nullptr;
    size_t m_length = 0;
    const uint8_t* m_data = nullptr;
};

} // namespace mpeg2i
