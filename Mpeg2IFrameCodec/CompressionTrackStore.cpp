// CompressionTrackStore: the frame's coefficients and bit estimates between measuring and coding its tracks.
#include "CompressionTrackStore.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <new>

namespace com_velnor_kdt_SDK {

void CompressionTrackStore::Reserve(uint32_t tracks, uint32_t macroblocks, uint32_t blocks)
{
    if (m_measures.size() < tracks)
        m_measures.resize(tracks);
    m_macroblocks = macroblocks;
    m_blocks = blocks;
    size_t values = size_t(tracks) * macroblocks * blocks * 64;
    if (m_values >= values)
        return;
    // One region on huge pages where the system gives them: every worker reads a frame's worth of macroblocks back
    // from it, which on small pages would take thousands of page-table entries and crowd out the source's.
    m_region.reset();
    m_values = 0;
    size_t bytes = 3 * values;
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    madvise(base, bytes, MADV_HUGEPAGE);
    m_region = std::unique_ptr<void, Unmapper>(base, Unmapper{bytes});
    m_coefficients = static_cast<int16_t*>(base);
    m_signs = reinterpret_cast<uint8_t*>(m_coefficients + values);
    m_values = values;
}

void CompressionTrackStore::Unmapper::operator()(void* base) const { munmap(base, bytes); }

void CompressionTrackStore::Prefetch(uint32_t track, uint32_t mb) const
{
    const size_t offset = Offset(track, mb), values = size_t(m_blocks) * 64;
    const auto* coefficients = reinterpret_cast<const char*>(m_coefficients + offset);
    const auto* signs = reinterpret_cast<const char*>(m_signs + offset);
    for (size_t byte = 0; byte < 2 * values; byte += 64)
        _mm_prefetch(coefficients + byte, _MM_HINT_T0);
    for (size_t byte = 0; byte < values; byte += 64)
        _mm_prefetch(signs + byte, _MM_HINT_T0);
}

} // namespace com_velnor_kdt_SDK
