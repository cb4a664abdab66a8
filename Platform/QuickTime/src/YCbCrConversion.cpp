/*
 * Repacks rows between 8-bit and 10-bit components, width * 2 of them to a row, leaving the last
 * word part-filled when that is no multiple of 3.
 */
#include "YCbCrConversion.h"

#include <algorithm>

namespace QuickTimeLayer {

void twoVuyRowToV210(const uint8_t* from, uint8_t* to, size_t width)
{
    size_t components = width * 2;
    for (size_t c = 0; c < components; c += 3) {
        uint32_t word = 0;
        // 0x80 becomes 0x200, and a word's third component starts at bit 20.
        for (size_t k = 0; k < 3 && c + k < components; ++k)
            word |= static_cast<uint32_t>(from[c + k]) << 2 << (10 * k);
        uint8_t* out = to + c / 3 * 4;
        for (int b = 0; b < 4; ++b)
            out[b] = static_cast<uint8_t>(word >> (8 * b));
    }
}

void v210RowTo2vuy(const uint8_t* from, uint8_t* to, size_t width)
{
    size_t components = width * 2;
    for (size_t c = 0; c < components; c += 3) {
        const uint8_t* in = from + c / 3 * 4;
        uint32_t word = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8
            | static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
        // Adding 2 rounds to nearest; the clamp catches the top, where 0x3FF would give 256.
        for (size_t k = 0; k < 3 && c + k < components; ++k)
            to[c + k] = static_cast<uint8_t>(std::min<uint32_t>(((word >> (10 * k) & 0x3FF) + 2) >> 2, 255));
    }
}

}  // namespace QuickTimeLayer
