// The six intra quantiser matrices the rate control chooses from, coarsest first, and their table scales.
#pragma once

#include <cstdint>

namespace com_velnor_kdt_SDK {

constexpr uint32_t kQuantMatrixCount = 6;
// Natural (row-major) order; index 0 is the coarsest, 5 the flattest.
extern const uint8_t ucDefQuantTable[kQuantMatrixCount][64];
// 1 where the matrix is held at four times the weight written in the sequence header.
extern const uint8_t ucMpeg2TableScale[kQuantMatrixCount];

} // namespace com_velnor_kdt_SDK
