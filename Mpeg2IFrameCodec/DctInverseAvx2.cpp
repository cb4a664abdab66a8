// The inverse transform's AVX2 kernels; built for AVX2, as every *Avx2.cpp (CMakeLists.txt), and run from the
// AVX2 level up.
#include "DctInverseWide.h"

#include "DctInverseKernel.h"
#include "SimdLanes256.h"

namespace com_velnor_kdt_SDK {

namespace {

template <int Rows, bool Left4>
void InversePair(SIDctIntel* k)
{
    InverseBlocks<Lanes256, Rows, Left4>(k);
    ClearAndAdvance(k, 2);
}

// By the SSE2 kernel index: 0 and 9 the full transform, 2..9 rows 0..n, 10..17 the same with columns 4..7
// empty (slot 1, the DC kernel, is never paired).
constexpr IDctKernel kPairKernels[CDctInverse::kKernelCount] = {
    InversePair<8, false>, nullptr,           InversePair<1, false>, InversePair<2, false>,
    InversePair<3, false>, InversePair<4, false>, InversePair<5, false>, InversePair<6, false>,
    InversePair<7, false>, InversePair<8, false>, InversePair<1, true>,  InversePair<2, true>,
    InversePair<3, true>,  InversePair<4, true>,  InversePair<5, true>,  InversePair<6, true>,
    InversePair<7, true>,  InversePair<8, true>,
};

// Rows a kernel index covers, and whether it leaves columns 4..7 out.
int KernelRows(uint8_t index)
{
    return index == 0 || index >= CDctInverse::kKernelCount ? 8 : index <= 9 ? index - 1 : index - 9;
}
bool KernelLeft4(uint8_t index) { return index >= 10 && index < CDctInverse::kKernelCount; }

} // namespace

IDctKernel WideInversePairKernel(uint8_t first, uint8_t second)
{
    if (first == 1 || second == 1)
        return nullptr;
    // Zero rows and columns add nothing, so the pair takes the larger of the two shapes.
    const int rows = KernelRows(first) > KernelRows(second) ? KernelRows(first) : KernelRows(second);
    const bool left4 = KernelLeft4(first) && KernelLeft4(second);
    return kPairKernels[(left4 ? 9 : 1) + rows];
}

} // namespace com_velnor_kdt_SDK
