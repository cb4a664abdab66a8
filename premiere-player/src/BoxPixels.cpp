/*
 * Converts lines of 4:2:2 pixels between byte orders and to BGRA. A caller prepares a column map
 * once with nearestColumns and can reuse it for each line it converts.
 */
#include "BoxPixels.h"

#include <algorithm>
#include <cstring>

void reorderToBoxPacking(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height)
{
    // Whole pairs only: a width of 5 covers 8 bytes, and the rest of the row stays untouched.
    const size_t lineBytes = size_t(width / 2) * 4;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* line = pixels + size_t(row) * size_t(rowBytes);
        for (size_t i = 0; i + 1 < lineBytes; i += 2)
            std::swap(line[i], line[i + 1]);
    }
}

namespace {

uint8_t clampByte(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

}  // namespace

void boxPackingToBGRA(const uint8_t* line, const std::vector<int32_t>& columns, uint8_t* bgra, bool rec709)
{
    const int crToR = rec709 ? 459 : 409, cbToG = rec709 ? 55 : 100, crToG = rec709 ? 136 : 208,
              cbToB = rec709 ? 541 : 516;
    for (int32_t source : columns) {
        const uint8_t* pair = line + (source / 2) * 4;
        // Both pixels of a pair share cb and cr. The added 128 rounds before the shift: Y 16 gives
        // 0 and Y 235 gives 65390 >> 8 = 255.
        int y = 298 * (int(pair[(source % 2) * 2]) - 16) + 128, cb = int(pair[1]) - 128, cr = int(pair[3]) - 128;
        bgra[0] = clampByte((y + cbToB * cb) >> 8);
        bgra[1] = clampByte((y - cbToG * cb - crToG * cr) >> 8);
        bgra[2] = clampByte((y + crToR * cr) >> 8);
        bgra[3] = 255;
        bgra += 4;
    }
}

std::vector<int32_t> nearestColumns(int32_t width, int32_t sourceWidth)
{
    std::vector<int32_t> columns(size_t(std::max(width, 0)));
    // Four columns over eight give 0, 2, 4, 6. A width of zero or less skips the loop and its
    // division.
    for (int32_t x = 0; x < width; ++x)
        columns[size_t(x)] = int32_t(int64_t(x) * sourceWidth / width);
    return columns;
}
