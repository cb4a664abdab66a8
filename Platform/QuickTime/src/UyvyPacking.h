// 10-bit 4:2:2 planes packed straight into '2vuy'.
#pragma once

#include "FFmpeg.h"

namespace QuickTimeLayer {

// Packs a 10-bit 4:2:2 planar frame of even width into '2vuy' rows of the same size, each component rounded to
// 8 bits as libswscale rounds it; false (nothing written) for any other frame or size.
bool packUyvyFrom10BitPlanes(const AVFrame* frame, uint8_t* base, size_t rowBytes, int width, int height);

}  // namespace QuickTimeLayer
