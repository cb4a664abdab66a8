#include "UyvyPixels.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The matrix as tables: each sample's share of R, G and B in 8.8 fixed point, and the clamp to 0-255.
struct Matrix {
    std::array<int32_t, 256> y{}, crToR{}, cbToG{}, crToG{}, cbToB{};
    std::array<uint8_t, 1024> clamp{};  // index value + 384

    explicit Matrix(bool rec709)
    {
        const int r = rec709 ? 459 : 409, gb = rec709 ? 55 : 100, gr = rec709 ? 136 : 208, b = rec709 ? 541 : 516;
        for (int v = 0; v < 256; ++v) {
            y[size_t(v)] = 298 * (v - 16) + 128;
            crToR[size_t(v)] = r * (v - 128);
            cbToG[size_t(v)] = gb * (v - 128);
            crToG[size_t(v)] = gr * (v - 128);
            cbToB[size_t(v)] = b * (v - 128);
        }
        for (int i = 0; i < 1024; ++i)
            clamp[size_t(i)] = uint8_t(std::clamp(i - 384, 0, 255));
    }
    // Sums of the tables stay within -384..639 once shifted: no second clamp.
    uint8_t toByte(int32_t fixed) const { return clamp[size_t((fixed >> 8) + 384)]; }
};

const Matrix& matrix(bool rec709)
{
    static const Matrix hd(true), sd(false);
    return rec709 ? hd : sd;
}

}  // namespace

void uyvyToBGRA(const uint8_t* line, const std::vector<int32_t>& columns, uint8_t* bgra, bool rec709)
{
    const Matrix& m = matrix(rec709);
    for (int32_t source : columns) {
        const uint8_t* pair = line + (source >> 1) * 4;
        const int32_t y = m.y[pair[1 + (source & 1) * 2]], cb = pair[0], cr = pair[2];
        const uint32_t pixel = uint32_t(m.toByte(y + m.cbToB[size_t(cb)])) |
                               uint32_t(m.toByte(y - m.cbToG[size_t(cb)] - m.crToG[size_t(cr)])) << 8 |
                               uint32_t(m.toByte(y + m.crToR[size_t(cr)])) << 16 | 0xFF000000u;
        memcpy(bgra, &pixel, 4);  // B G R A in memory on a little-endian machine
        bgra += 4;
    }
}

std::vector<int32_t> nearestColumns(int32_t width, int32_t sourceWidth)
{
    std::vector<int32_t> columns(size_t(std::max(width, 0)));
    for (int32_t x = 0; x < width; ++x)
        columns[size_t(x)] = int32_t(int64_t(x) * sourceWidth / width);
    return columns;
}
