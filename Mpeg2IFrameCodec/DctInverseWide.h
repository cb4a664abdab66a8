// The inverse transform's AVX2 kernels, used from the AVX2 level up (KernelLevel()): two blocks whose pixels lie
// side by side at once, with the same bits as the SSE2 kernel run on each.
#pragma once

#include "DctInverse.h"

namespace com_velnor_kdt_SDK {

// The kernel for two consecutive coefficient blocks (at k->psCoef) whose 8x8 pixels go side by side to
// k->pucDst, for the SSE2 kernel indices of the two; null when either is the DC-only kernel (1), which runs
// alone. It clears both blocks and moves the record past them.
IDctKernel WideInversePairKernel(uint8_t first, uint8_t second);

} // namespace com_velnor_kdt_SDK
