// A frame's transformed macroblocks and their bit estimates, track by track: kept from the task that measures a
// track to the task that codes it, so that each track's share of the budget follows the whole frame's content.
#pragma once

#include "HuffmanEstimator.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace com_velnor_kdt_SDK {

struct STrackMeasure {
    uint16_t ausBitTable[kEstMaxChoice][32]; // AC bits by macroblock of the track and quantiser_scale_code - 1
    uint32_t aulMinLumaMax[kEstMaxChoice];
    uint32_t aulDctTypes[kEstMaxChoice];
    uint32_t aulCodes[kEstMaxChoice];        // the chosen quantiser_scale_codes
    uint32_t aulAcBits[32];                  // the track's AC bits at each common code
    uint32_t ulFixed;                        // DC, end-of-block and header bits
    uint32_t ulBudget;                       // the track's share of the frame's bits
};

class CompressionTrackStore {
public:
    // Room for `tracks` tracks of `macroblocks` macroblocks of `blocks` blocks; grows only.
    void Reserve(uint32_t tracks, uint32_t macroblocks, uint32_t blocks);
    STrackMeasure& Measure(uint32_t track) { return m_measures[track]; }
    int16_t* Coefficients(uint32_t track, uint32_t mb) { return m_coefficients.get() + Offset(track, mb); }
    uint8_t* Signs(uint32_t track, uint32_t mb) { return m_signs.get() + Offset(track, mb); }
    // Asks for a macroblock's coefficients and signs ahead of their use.
    void Prefetch(uint32_t track, uint32_t mb) const;

private:
    size_t Offset(uint32_t track, uint32_t mb) const { return (size_t(track) * m_macroblocks + mb) * m_blocks * 64; }

    std::vector<STrackMeasure> m_measures;
    std::unique_ptr<int16_t[]> m_coefficients;
    std::unique_ptr<uint8_t[]> m_signs;
    size_t m_values = 0;
    uint32_t m_macroblocks = 0;
    uint32_t m_blocks = 0;
};

} // namespace com_velnor_kdt_SDK
