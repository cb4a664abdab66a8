// Read-only mappings of pieces of a file, their pages brought in up front.
#include "MappedPiece.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace mpeg2i {

bool MappedPiece::Map(int fd, size_t offset, size_t bytes)
{
    Unmap();
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t start = offset / page * page;
    size_t length = offset - start + bytes;
    void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (base == MAP_FAILED)
        return false;
    m_base = base;
    m_length = length;
    // The pages come in here, beside the coding, in one call rather than a fault at a time; a page past the end of
    // a file cut short fails here instead of stopping the coder. Kernels without the call fault the pages in later.
    if (madvise(base, length, MADV_POPULATE_READ) != 0 && errno != EINVAL) {
        Unmap();
        return false;
    }
    m_data = static_cast<const uint8_t*>(base) + (offset - start);
    return true;
}

void MappedPiece::Unmap()
{
    if (m_base != nullptr)
        munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_data = nullptr;
}

} // namespace mpeg2i
