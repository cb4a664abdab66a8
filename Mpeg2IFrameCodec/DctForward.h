// Forward 8x8 DCT with the intra quantiser matrix folded into the row transform, the frame/field DCT
// decision, the scan reorder and the magnitude/sign split, for the blocks of one macroblock.
#pragma once

#include "Inline_asm.h"
#include "KvCodecTypes.h"

#include <cstdint>
#include <memory>

namespace com_velnor_kdt_SDK {

// One constant block. Row v of the folded table holds, as four vectors of eight 16-bit lanes, the weights
// of outputs u = 0..3 on inputs (a0, a1 | d0, d1), then (a2, a3 | d2, d3), then the same for u = 4..7.
struct alignas(16) CIntraDctMpeg2Const_sse {
    int16_t asFolded[8][32];
    int16_t asTan1[8];        // 13036
    int16_t asTan2[8];        // 27146
    int16_t asTan3Minus1[8];  // -21746
    int16_t asOne[8];
    int16_t asLevelShift[8];  // 16384 in the low four lanes
    int16_t asCos4[8];        // 23170
    int32_t alFieldSumOffset[4];
    int32_t alSquareOffset[4];
    float afCorrelationScale[4];
    uint16_t ausAcMask[8];    // lane 0 zero (the second block: all ones)
    uint16_t ausGroupOffsets[8];
    CIntraDctMpeg2Const_sse* pSecond;
    void* pAllocation;        // the unaligned address of a private handle; null for the embedded one
};

// A handle is two constant blocks; the transforms read the first.
struct CIntraDctMpeg2Handle {
    CIntraDctMpeg2Const_sse blocks[2];
};

struct alignas(16) SFDctMpeg2WSpace {
    int16_t asBlockMax[12];   // per block: (largest AC magnitude + 8) >> 4
    int16_t* psCoef;          // 64 coefficients of the current block, natural order
    int16_t* psScan;          // the same in scan order: DC signed, AC as magnitudes
    uint8_t* pucSign;         // 64 sign bytes in scan order
    void* pEncoderRecord;     // set by the encoder worker
    const uint8_t* pucSrc;    // top-left pixel of the current block (of the 16x16 luma for FDctMode)
    uint32_t ulReserved;
    const uint8_t* pucLuma;   // planar blocks of the macroblock: 16 rows of 16 bytes
    const uint8_t* pucChroma; // rows of 8 Cb then 8 Cr
    const uint8_t* pucAlpha;
    uint32_t ulDctType;       // 0 frame, 1 field
    uint32_t ulBlockCount;    // 8, or 12 with alpha
    uint32_t ulStride;        // 16 (frame) or 32 (field)
    uint32_t ulMinLumaMax;    // smallest asBlockMax of the four luma blocks
    const CIntraDctMpeg2Handle* pHandle;
    void* pAllocation;
    uint32_t ulLastMax;       // (largest AC magnitude + 8) >> 4 of the last block
};

class CDctForward {
public:
    using ShuffleFunction = KvResult (CDctForward::*)(SFDctMpeg2WSpace*);

    CDctForward();
    ~CDctForward();
    CDctForward(const CDctForward&) = delete;
    CDctForward& operator=(const CDctForward&) = delete;

    KvResult Initialize();
    KvResult SubInit(void*);
    KvResult GetTechnoHandle(CIntraDctMpeg2Handle** slot, EKvcTechnoLocality locality);
    KvResult ReleaseTechnoHandle(CIntraDctMpeg2Handle* handle);
    KvResult InitTechnoHandle(CIntraDctMpeg2Const_sse* block, int second);
    KvResult AllocateWSpace(SFDctMpeg2WSpace** ws);
    KvResult ReleaseWSpace(SFDctMpeg2WSpace* ws);

    // 0 zigzag, any other value alternate; per object, so codecs with different scans do not interfere.
    KvResult SetZigZagScan(unsigned long alternate);
    // Folds a natural-order intra matrix (null: the default) into the handle's table.
    KvResult SetQuantization(CIntraDctMpeg2Handle* handle, const uint8_t* matrix);

    KvResult FDctMode(SFDctMpeg2WSpace* ws);
    KvResult FDctMacroBlock(SFDctMpeg2WSpace* ws);
    KvResult FDctMacroBlockAlpha(SFDctMpeg2WSpace* ws);
    KvResult FDct(SFDctMpeg2WSpace* ws);
    KvResult FDctShuffle(SFDctMpeg2WSpace* ws);
    KvResult FDctAltShuffle(SFDctMpeg2WSpace* ws);
    KvResult FDctAbsSign(SFDctMpeg2WSpace* ws, const CIntraDctMpeg2Handle* handle);

    CIntraDctMpeg2Handle* handle() { return &m_handle; }
    // The kernels whole macroblocks go through: KernelLevel() by default, lower on request (a level above
    // KernelLevel() is lowered to it). Every level gives the same bits.
    void UseKernelLevel(SimdLevel level);
    SimdLevel KernelLevelInUse() const { return m_level; }
    // 2^18 x F_g x sqrt2 x C(u) x cos((2k + 1) u pi / 16) in single precision, group g, at [g][u][k].
    static const float (&IntelWeightFwdFloat())[4][8][4];

    uint8_t aucDefaultMatrix[64];

private:
    KvResult TransformBlocks(SFDctMpeg2WSpace* ws);

    std::unique_ptr<float[]> m_pfWeight; // this object's copy of the weight table
    ShuffleFunction m_pfDctShuffle = &CDctForward::FDctShuffle;
    const uint8_t* m_scanOrder;
    SimdLevel m_level;
    CIntraDctMpeg2Handle m_handle;
};

} // namespace com_velnor_kdt_SDK
