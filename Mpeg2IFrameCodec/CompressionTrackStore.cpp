// CompressionTrackStore: the frame's coefficients and bit estimates between measuring and coding its tracks.
#include "CompressionTrackStore.h"

namespace com_velnor_kdt_SDK {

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

} // namespace com_velnor_kdt_SDK
