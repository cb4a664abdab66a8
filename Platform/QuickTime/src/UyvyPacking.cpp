// libswscale takes its general path for this conversion (each line widened to 15 bits and narrowed again), about
// three times the cost of this loop, which ProRes and DNxHD frames on their way to '2vuy' pay every frame. The file
// is built with the loop vectorizer on.
#include "UyvyPacking.h"

#include <cstring>

namespace QuickTimeLayer {

namespace {

uint32_t to8Bits(uint16_t sample)
{
    uint32_t rounded = (uint32_t(sample & 0x3FF) + 2) >> 2;
    return rounded < 255 ? rounded : 255;
}

void packRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint8_t* out, int pairs)
{
    for (int x = 0; x < pairs; ++x) {
        uint32_t word = to8Bits(cb[x]) | to8Bits(y[2 * x]) << 8 | to8Bits(cr[x]) << 16 | to8Bits(y[2 * x + 1]) << 24;
        std::memcpy(out + 4 * x, &word, sizeof word);  // Cb Y0 Cr Y1 in memory order
    }
}

}  // namespace

bool packUyvyFrom10BitPlanes(const AVFrame* frame, uint8_t* base, size_t rowBytes, int width, int height)
{
    if (frame->format != AV_PIX_FMT_YUV422P10LE || frame->width != width || frame->height != height || width % 2 != 0)
        return false;
    for (int row = 0; row < height; ++row) {
        auto line = [&](int plane) {
            return reinterpret_cast<const uint16_t*>(frame->data[plane] + ptrdiff_t(row) * frame->linesize[plane]);
        };
        packRow(line(0), line(1), line(2), base + size_t(row) * rowBytes, width / 2);
    }
    return true;
}

}  // namespace QuickTimeLayer
