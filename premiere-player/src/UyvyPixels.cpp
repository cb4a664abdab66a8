#include "UyvyPixels.h"

#include <algorithm>
#include <array>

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
        const uint8_t* pair = line + (source / 2) * 4;
        int32_t y = m.y[pair[1 + (source % 2) * 2]];
        bgra[0] = m.toByte(y + m.cbToB[pair[0]]);
        bgra[1] = m.toByte(y - m.cbToG[pair[0]] - m.crToG[pair[2]]);
        bgra[2] = m.toByte(y + m.crToR[pair[2]]);
        bgra[3] = 255;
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
