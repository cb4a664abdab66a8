// Frames the capture engine hands out from its own memory: the black frame that stands for a frame the driver lost,
// and the DV PAL frame moved down a line (the ring is mapped read-only, so the shift is made in a copy). One
// digitizer instance is open at a time, so one of each serves the process.
#pragma once

#include <QuickTime/QuickTime.h>

#include <cstddef>

constexpr size_t kBlackBufferSize = 5529600;  // 1080 lines of 5120 bytes: a 1920-wide 'v210' frame
constexpr size_t kDvPalFrameSize = 576 * 1920;  // a 720-wide PAL frame, 'v210'

Ptr VlnBlackBuffer();
// Black over the whole buffer: 'v210' (Y 64, Cb and Cr 512) or '2vuy' (Y 16, Cb and Cr 128).
void VlnFillBlackBuffer(bool tenBit);
void VlnPaintBlack(Ptr bytes, size_t count, bool tenBit);
Ptr VlnDvPalFrame();
bool VlnIsEngineBuffer(Ptr data);
