// The video standards of the box (raster, rate, scan) and the codes by which its genlock block, write engine
// and read engines name them.
#pragma once

#include <cstdint>

namespace Emulator {

struct VideoStandard {
    uint16_t width;
    uint16_t height;
    uint32_t rateNumerator;    // frames per second = numerator / denominator
    uint32_t rateDenominator;  // 1000 or 1001
    bool interlaced;
    bool segmented;
    bool upperFieldFirst;
    bool highDefinition;
    bool genlockSupported;     // the genlock block can lock to a reference of this standard
    uint8_t genlockCode;       // register 51 bits 12-8
    uint8_t writeCode;         // register 169 bits 8-4; 31 for a standard the input side cannot take

    // Two vertical syncs per frame (one per field or segment), else one.
    bool fieldBased() const { return interlaced || segmented; }
    uint32_t vsyncsPerFrame() const { return fieldBased() ? 2 : 1; }
};

constexpr int kVideoStandardCount = 39;

bool isVideoStandard(int standard);
const VideoStandard& videoStandard(int standard);
// The standard whose raster and timing a read engine's standard code (register 157 or 162 bits 8-4) selects;
// -1 for a code the outputs cannot play.
int outputStandardForCode(uint32_t code);
// The pixel format (0-4) of a DMA or scaler control word: packing family in bits 22-20 (0 for formats 0 and 1,
// 1 for 2 and 3, 7 for RGB), bit 23 for the 10-bit formats; -1 for any other family.
int packingFormat(uint32_t control);
// Board clock ticks per vertical sync of a standard with a tick rate (200, 240 or 240/1.001 Hz).
uint32_t ticksPerVsync(int standard);

}  // namespace Emulator
