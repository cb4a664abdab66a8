// Bit-count estimator: predicts each macroblock's bits at every quantiser scale from exact VLC counts at six
// power-of-two scales, and picks the quantiser of each macroblock of a segment or a track within its budget.
#pragma once

#include "HuffmanEncode.h"
#include "KvCodecTypes.h"

#include <cstdint>

namespace com_velnor_kdt_SDK {

// Constant block. The table scale and the choice of counters live here, so they belong to one codec object.
struct alignas(16) CHuffEstimator_sse {
    uint32_t ulTableScale;  // 0 or 1 (the matrix is held at four times its weight)
    uint32_t ulRoundIndex;  // 1: rounding counters; otherwise truncating ones
    void* pAllocation;      // the unaligned address of a private block; null for the embedded one
};

struct SEstDcLink {
    int32_t* plPredictor;
    const SDcHuffTable* pTable;
};

// One macroblock position of a segment.
struct SHuffMpeg2Ent {
    uint16_t asBlockMax[12];
    const int16_t* psScan;      // 64 values per block in scan order: DC signed, AC magnitudes
    uint32_t ulQuantCode;       // out
    uint32_t ulAddrIncMinusOne; // in
    uint32_t ulMinLumaMax;      // in
    uint32_t ulBits;            // out
    SEstDcLink aDcLinks[12];
    int32_t alDcPred[4];        // Y, Cb, Cr, alpha
    uint32_t ulPrevQuantCode;
    uint32_t ulReset;
};

// Per block group and class: how often the class was counted this frame, and its running sums and averages.
struct SEstClassEntry {
    uint8_t ucCount;
    uint16_t ausSums[8];
    uint16_t ausAverages[8];
};

constexpr uint32_t kEstClasses = 24;
constexpr uint32_t kEstGroups = 3;
constexpr uint32_t kEstInterpolatedScales = 24;

struct SHuffEstMpeg2Wsp {
    uint32_t ulMbCount;    // 5
    uint32_t ulSliceStart; // the segment starts a slice (also every trial of the matrix search)
    uint32_t ulGroups;     // 2 (8 blocks) or 3 (12 blocks with alpha)
    uint32_t ulDcRound;
    uint32_t ulDcShift;
    uint32_t ulLastBits;   // bits the previous segment really took; 0: no feedback
    uint32_t ulBudget;
    uint32_t ulEstBits;    // out
    uint32_t ulFloorCount; // out: macroblocks at the finest allowed code
    uint32_t ulCeilCount;  // out: macroblocks at the coarsest allowed code
    uint32_t ulDirect;     // 1: count every block exactly; 0: use the class cache
    SHuffMpeg2Ent** ppRecords;
    CHuffEstimator_sse* pHandle;
    uint16_t ausSamples[5][8];
    uint16_t ausBitTable[31][5];  // by quantiser_scale_code - 1 and macroblock
    uint16_t ausLog[8][5];        // by power-of-two scale 2^r
    uint16_t ausRaw[8][5];
    uint16_t ausInterLog[kEstInterpolatedScales][5];
    uint32_t aulFixedBits[5];
    uint32_t ulFixedTotal;
    SEstClassEntry (*pClassCache)[kEstClasses];
    int32_t lPrevTarget;
    int32_t lLongTerm;
    int32_t lShortTerm;
    uint32_t ulEobTerm, ulSliceTerm, ulHeaderTerm;
    void* pAllocation;
};
using CHuffEstMpeg2Wsp_Frame = SHuffEstMpeg2Wsp;

// The smallest luma block maximum from which a macroblock is quantised three times coarser than the common code.
constexpr uint32_t kEstFullActivity = 72;

// The most macroblocks whose codes are chosen together: a track of the widest picture (24 segments of 5).
constexpr uint32_t kEstMaxChoice = 120;

// Macroblocks whose quantiser_scale_codes are chosen together, and their AC bits at every code.
struct SEstCodeChoice {
    const uint16_t* pusBitTable;
    uint32_t ulCodeStride;         // entries from a macroblock's bits at one code to its bits at the next
    uint32_t ulMbStride;           // entries from one macroblock's bits to the next one's at the same code
    const uint32_t* pulMinLumaMax; // per macroblock
    uint32_t ulCount;              // at most kEstMaxChoice
    uint32_t ulTableScale;
};

class CHuffmanEstimator {
public:
    CHuffmanEstimator();

    KvResult Initialize();
    KvResult GetTechnoHandle(CHuffEstimator_sse** slot, EKvcTechnoLocality locality);
    KvResult ReleaseTechnoHandle(CHuffEstimator_sse* handle);
    static KvResult InitTechnoHandle(CHuffEstimator_sse* handle, int);
    KvResult AllocateWSpace(SHuffEstMpeg2Wsp** wsp, unsigned long mbCount);
    KvResult ReleaseWSpace(SHuffEstMpeg2Wsp* wsp);
    static KvResult SetTableScale(CHuffEstimator_sse* handle, unsigned long tableScale, unsigned long roundIndex);
    static KvResult ClearEntropy(SHuffEstMpeg2Wsp* wsp);
    KvResult HuffEstimator(SHuffEstMpeg2Wsp* wsp);
    // The segment's fixed bits and its bit table at every code, without choosing codes.
    KvResult MeasureSegment(SHuffEstMpeg2Wsp* wsp);
    // The macroblocks' AC bits together at each common code of the table scale's range (busier macroblocks take
    // coarser codes than the common one, WeightedCodes).
    static void CommonCodeBits(const SEstCodeChoice& choice, uint32_t bits[32]);
    // One code per macroblock: the finest common code whose bits fit the allowance, then single steps finer while
    // the allowance holds, calmest first. Returns the AC bits of the choice.
    static uint32_t ChooseCodes(const SEstCodeChoice& choice, const uint32_t commonBits[32], uint32_t allowance,
                                uint32_t* codes);
    // A macroblock's code at each common code: up to three times coarser the busier it is (its smallest luma block
    // maximum).
    static const uint8_t* WeightedCodes(uint32_t minLumaMax, uint32_t tableScale)
    {
        return ucWeightedCode[tableScale][minLumaMax < kEstFullActivity ? minLumaMax : kEstFullActivity];
    }
    static uint32_t LowestCode(uint32_t tableScale);
    static uint32_t HighestCode(uint32_t tableScale);
    KvResult Entropy_I_Frame(CHuffEstMpeg2Wsp_Frame* wsp, unsigned long mb);
    KvResult LogEntropy(SHuffEstMpeg2Wsp* wsp);
    KvResult InterLogEntropy(SHuffEstMpeg2Wsp* wsp);
    KvResult AntiLogEntropy(SHuffEstMpeg2Wsp* wsp);

    // Sample counts B_0..B_5 of one scan-ordered block: VLC bits at divisors 16 x 2^j, rounding or truncating.
    static void VLCCompute(const int16_t* block, uint16_t counts[6]);
    static void VLCComputeNoRound(const int16_t* block, uint16_t counts[6]);

    // Tables (filled by Initialize).
    static uint8_t Mpeg2VLCBits[42][64];
    static int16_t Log2Table[512];
    static int16_t Log2Power2[16];
    static uint16_t AntiLogLow[256];
    static uint16_t AntiLogHigh[128];
    static const uint8_t ucScaleFactor[32];
    static const double dScaleFactor[32];
    static uint8_t ulMapScale[113];
    static const uint8_t MBAddrHuffBits[33];
    static const uint16_t CountDiv[32];
    static uint16_t LogDeltaScale[kEstInterpolatedScales];
    static uint8_t ucInterpolatedScale[kEstInterpolatedScales];
    static uint8_t ucWeightedCode[2][kEstFullActivity + 1][32]; // by table scale, smallest luma maximum, common code

private:
    static uint32_t BlockClass(uint16_t blockMax);
    void CountGroup(SHuffEstMpeg2Wsp* wsp, const SHuffMpeg2Ent* record, uint32_t group, uint32_t mb);

    CHuffEstimator_sse m_handle{};
};

} // namespace com_velnor_kdt_SDK
