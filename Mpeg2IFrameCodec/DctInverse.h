// Inverse DCT of MPEG-2 intra blocks with the intra matrix folded into its coefficient table (SSE2).
#pragma once

#include "Inline_asm.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Constants of the kernels and the folded coefficient table; one per decompression codec, shared by its workers.
struct alignas(16) CIDctConstant_SSE {
    int16_t one[8];
    int16_t cosQuarterMinusOne[8];   // cos(pi/4) - 1 in Q16
    int16_t tan1[8];                 // tan(pi/16)
    int16_t tan2[8];                 // tan(2pi/16)
    int16_t tan3MinusOne[8];         // tan(3pi/16) - 1
    int16_t columnRounding[8];
    int16_t dcOffset[8];             // lane 0 only: 1024 << preScale[0]
    int32_t rowRounding[4];          // R
    int64_t rowShift[2];             // S, as the count operand of the 32-bit arithmetic shifts
    uint32_t dcShift;                // preScale[0], for the DC-only kernel
    const float* weights;            // IWeight_Intel
    // Folded table: per row v four vectors, each pairing the coefficients (x0,x2), (x4,x6), (x1,x3), (x5,x7)
    // for the four outputs j = 0..3, in the order the row pass multiplies them.
    alignas(16) int16_t table[8][4][8];
};

// What one kernel call reads and advances.
struct alignas(16) SIDctIntel {
    uint16_t ausQuantScale[8];       // rows 1..7
    uint16_t ausQuantScaleRow0[8];   // 1 for the DC lane, the quantiser scale for the others
    int16_t* psCoef;
    uint8_t* pucDst;
    uint32_t ulStride;
    const CIDctConstant_SSE* pHandle;
};

// Per-worker workspace of one plane (picture or alpha).
struct alignas(16) _SIDctWSpace {
    uint8_t output[3072];            // 1024 bytes of luma (or alpha) blocks, then 2048 of chroma blocks
    uint8_t* pucLumaDst;             // 16x16 luma or alpha block, 16 bytes per line
    uint8_t* pucChromaDst;           // 16x16 chroma block, 8 Cb then 8 Cr bytes per line
    uint32_t ulQuantScale;           // the scale, not the code
    uint32_t ulDctType;              // 0 frame, 1 field
    int16_t* psCoef;                 // first coefficient block of the macroblock
    uint8_t aucKernelIndex[12];      // per block, from the VLC decoder
    const CIDctConstant_SSE* pHandle;
    SIDctIntel kernel;
};

using IDctKernel = void (*)(SIDctIntel*);

class CDctInverse {
public:
    static constexpr int kKernelCount = 18;
    static constexpr uint8_t kFullKernel = 9;

    CDctInverse();
    CDctInverse(const CDctInverse&) = delete;
    CDctInverse& operator=(const CDctInverse&) = delete;

    // The object's own constant block, which every worker of the codec shares.
    CIDctConstant_SSE* GetTechnoHandle() { return &m_handle; }

    static int AllocateWSpace(_SIDctWSpace** workspace);
    static int ReleaseWSpace(_SIDctWSpace* workspace);

    // Folds the intra matrix (natural order; null: the default matrix) into the handle's table and writes the
    // 64 pre-scales (natural order) that the VLC decoder applies to the levels.
    static int SetDequantization(CIDctConstant_SSE* handle, const uint8_t* matrix, uint8_t* preScale);

    // Four luma and four chroma blocks (4:2:2) of one macroblock; four blocks of the alpha plane.
    int IDctIMacroBlock(_SIDctWSpace* workspace) const;
    int IDctIAlphaMacroBlock(_SIDctWSpace* workspace) const;

    // Index 0..17 as in the kernel table; for tests and benchmarks.
    static IDctKernel Kernel(int index);

    // The 256 weights of the row pass (32 per row), shared by every object.
    static const float* Weights();

    // The kernels macroblocks go through: KernelLevel() by default, lower on request (a level above KernelLevel()
    // is lowered to it); the wide pair kernels run from Avx2 up. Every level gives the same bits.
    void UseKernelLevel(SimdLevel level);
    SimdLevel KernelLevelInUse() const { return m_level; }

private:
    void RunBlocks(_SIDctWSpace* workspace, int firstBlock, uint8_t* dst, uint32_t stride, bool frameDct) const;
    static void InitTechnoHandle(CIDctConstant_SSE* handle);

    CIDctConstant_SSE m_handle;
    SimdLevel m_level;
};

} // namespace com_velnor_kdt_SDK
