// CompressionTrackStore: the frame's coefficients and bit estimates between measuring and coding its tracks.
#include "CompressionTrackStore.h"

#include <emmintrin.h>

namespace com_velnor_kdt_SDK {

// Growing replaces the arrays without copying them, so earlier coefficients and signs are lost. A
// change of macroblocks or blocks also moves every offset, so call this before a frame's tracks
// are measured.
void CompressionTrackStore::Reserve(uint32_t tracks, uint32_t macroblocks, uint32_t blocks)
{
    if (m_measures.size() < tracks)
        m_measures.resize(tracks);
    m_macroblocks = macroblocks;
    m_blocks = blocks;
    size_t values = size_t(tracks) * macroblocks * blocks * 64;
    if (m_values < values) {
        m_coefficients.reset(new int16_t[values]);
        m_signs.reset(new uint8_t[values]);
        m_values = values;
    }
}

void CompressionTrackStore::Prefetch(uint32_t track, uint32_t mb) const
{
    const size_t offset = Offset(track, mb), values = size_t(m_blocks) * 64;
    const auto* coefficients = reinterpret_cast<const char*>(m_coefficients.get() + offset);
    const auto* signs = reinterpret_cast<const char*>(m_signs.get() + offset);
    // A coefficient takes two bytes and a sign one, read in 64-byte steps: 8 blocks are 512
    // values, so 16 steps here and 8 below.
    for (size_t byte = 0; byte < 2 * values; byte += 64)
        _mm_prefetch(coefficients + byte, _MM_HINT_T0);
    for (size_t byte = 0; byte < values; byte += 64)
        _mm_prefetch(signs + byte, _MM_HINT_T0);
}

} // namespace com_velnor_kdt_SDK
