// Rows of packed Y'CbCr 4:2:2 between 8 bits ('2vuy') and 10 bits ('v210'): both carry the same sequence of
// components (Cb Y Cr Y ...), one byte each or three to a little-endian 32-bit word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QuickTimeLayer {

void twoVuyRowToV210(const uint8_t* from, uint8_t* to, size_t width);
void v210RowTo2vuy(const uint8_t* from, uint8_t* to, size_t width);

}  // namespace QuickTimeLayer
