// Forward DCT (AP-922 kind, 16-bit lanes) with the matrix folded into the row pass, frame/field decision,
// scan reorder and magnitude/sign split.
#include "DctForward.h"

#include "DctForwardKernel.h"
#include "DctForwardWide.h"
#include "Inline_asm.h"
#include "Mpeg2StandardTables.h"
#include "SimdLanes128.h"

#include <emmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace com_velnor_kdt_SDK {

namespace {

// Weight group of each coefficient row. Rows v and 8 - v share a group, and row 4 shares group 0
// because its factor sqrt(2) * cos(4 * pi / 16) is also 1.
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Needs a 16-byte aligned address and faults otherwise; LoadU takes any address.
inline __m128i Load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
inline __m128i LoadU(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// One row of 8 source pixels as 16-bit lanes.
inline __m128i PixelRow(const uint8_t* p) { return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128()); }

// In place: psCoef and psScan may be the same block. The scan is a constant so the loop unrolls into moves.
template <const uint8_t (&kScan)[64]>
void ScanReorder(SFDctMpeg2WSpace* ws)
{
    alignas(16) int16_t natural[64];
    std::memcpy(natural, ws->psCoef, sizeof(natural));
#pragma GCC unroll 64
    // kScan[i] is the natural (raster) index of the coefficient at scan position i. Reading from
    // the copy keeps values that an earlier store would already have overwritten.
    for (int i = 0; i < 64; ++i)
        ws->psScan[i] = natural[kScan[i]];
}

} // namespace

// Cosine weights scaled by 2^18, indexed by row group, horizontal frequency u and sample k. Four
// samples are enough for a row of eight: the cosine at 7 - k equals the one at k, negated for odd
// u. The table is built once, on first use.
const float (&CDctForward::IntelWeightFwdFloat())[4][8][4]
{
    static const auto table = [] {
        struct Table {
            float w[4][8][4];
        } t{};
        const double pi = 3.14159265358979323846;
        for (int g = 0; g < 4; ++g) {
            double groupFactor = g == 0 ? 1.0 : std::sqrt(2.0) * std::cos(g * pi / 16);
            for (int u = 0; u < 8; ++u) {
                double c = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
                for (int k = 0; k < 4; ++k)
                    t.w[g][u][k] = static_cast<float>(262144.0 * groupFactor * std::sqrt(2.0) * c * std::cos((2 * k + 1) * u * pi / 16));
            }
        }
        return t;
    }();
    return table.w;
}

CDctForward::CDctForward()
    : m_pfWeight(new float[128]), m_scanOrder(g_mpeg2ZigZagScan), m_level(KernelLevel())
{
    Initialize();
}

CDctForward::~CDctForward() = default;

KvResult CDctForward::Initialize() { return SubInit(nullptr); }

// Prepares the constants, the weights and the default matrix, but folds no matrix into m_handle.
// That happens in GetTechnoHandle or SetQuantization, one of which has to run before a transform
// uses the handle.
KvResult CDctForward::SubInit(void*)
{
    InitTechnoHandle(&m_handle.blocks[0], 0);
    InitTechnoHandle(&m_handle.blocks[1], 1);
    std::memcpy(m_pfWeight.get(), IntelWeightFwdFloat(), 128 * sizeof(float));
    std::memcpy(aucDefaultMatrix, g_mpeg2DefaultIntraMatrix, 64);
    // With 16 the DC weight folds to 262144 / 16 = 16384. An entry of 8 would give 32768, one more
    // than a 16-bit lane holds, and be clamped.
    aucDefaultMatrix[0] = 16;
    return KV_NOERROR;
}

KvResult CDctForward::InitTechnoHandle(CIntraDctMpeg2Const_sse* b, int second)
{
    for (int i = 0; i < 8; ++i) {
        b->asTan1[i] = 13036;
        b->asTan2[i] = 27146;
        // Tangents are scaled by 65536. tan(3 * pi / 16) becomes 43790, too large for a signed
        // lane, so 65536 is subtracted and the multiplicand has to be added back after the
        // multiply.
        b->asTan3Minus1[i] = -21746;
        b->asOne[i] = 1;
        b->asLevelShift[i] = i < 4 ? 16384 : 0;
        b->asCos4[i] = 23170;
        // Lane 0 of the first block is the DC coefficient. Its zero mask makes FDctAbsSign leave
        // the DC signed and out of the maximum.
        b->ausAcMask[i] = (i == 0 && second == 0) ? 0 : 0xFFFF;
        // Byte offset of the row's weight group: a group is 32 floats, 128 bytes, so row 5 (group
        // 3) starts at 384.
        b->ausGroupOffsets[i] = static_cast<uint16_t>(128 * kRowGroup[i]);
    }
    for (int i = 0; i < 4; ++i) {
        b->alFieldSumOffset[i] = i < 2 ? 16384 : 0;
        b->alSquareOffset[i] = i < 2 ? 2097152 : 0;
        b->afCorrelationScale[i] = 256.0f;
    }
    return KV_NOERROR;
}

// A null slot gets either an allocation of its own or the codec's m_handle, which all its users
// share, matrix included. A slot already filled is kept, but its constants are reset and the
// default matrix is folded in again, so a custom matrix must be set after this call.
KvResult CDctForward::GetTechnoHandle(CIntraDctMpeg2Handle** slot, EKvcTechnoLocality locality)
{
    if (*slot == nullptr) {
        if (locality == kKvcTechnoLocalityPrivate) {
            void* raw = std::malloc(sizeof(CIntraDctMpeg2Handle) + 16);
            if (raw == nullptr)
                throw std::bad_alloc();
            *slot = new (AlignPointer(raw, 16)) CIntraDctMpeg2Handle{};
            (*slot)->blocks[0].pAllocation = raw;
        } else {
            *slot = &m_handle;
        }
    }
    CIntraDctMpeg2Handle* handle = *slot;
    void* allocation = handle->blocks[0].pAllocation;
    InitTechnoHandle(&handle->blocks[0], 0);
    InitTechnoHandle(&handle->blocks[1], 1);
    handle->blocks[0].pSecond = &handle->blocks[1];
    handle->blocks[0].pAllocation = allocation;
    return SetQuantization(handle, nullptr);
}

KvResult CDctForward::ReleaseTechnoHandle(CIntraDctMpeg2Handle* handle)
{
    // m_handle is a member of the codec and must not be freed. The caller's pointer is not
    // cleared.
    if (handle != nullptr && handle != &m_handle)
        std::free(handle->blocks[0].pAllocation);
    return KV_NOERROR;
}

// The workspace comes back with only its allocation and stride set. The caller still has to supply
// the handle, planes, output buffers and block count that TransformBlocks reads.
KvResult CDctForward::AllocateWSpace(SFDctMpeg2WSpace** ws)
{
    void* raw = std::malloc(sizeof(SFDctMpeg2WSpace) + 16);
    if (raw == nullptr)
        throw std::bad_alloc();
    *ws = new (AlignPointer(raw, 16)) SFDctMpeg2WSpace{};
    (*ws)->pAllocation = raw;
    (*ws)->ulStride = 16;
    return KV_NOERROR;
}

KvResult CDctForward::ReleaseWSpace(SFDctMpeg2WSpace* ws)
{
    if (ws != nullptr)
        std::free(ws->pAllocation);
    return KV_NOERROR;
}

KvResult CDctForward::SetZigZagScan(unsigned long alternate)
{
    // The function pointer serves the one-block path and m_scanOrder the wide kernels, so both
    // must change together or the scan would depend on the CPU.
    m_pfDctShuffle = alternate == 0 ? &CDctForward::FDctShuffle : &CDctForward::FDctAltShuffle;
    m_scanOrder = alternate == 0 ? g_mpeg2ZigZagScan : g_mpeg2AlternateScan;
    return KV_NOERROR;
}

// Divides the weights by the matrix once, so that the transform itself quantises and needs no
// division per coefficient. The matrix is in raster order, not scan order; null selects the
// default. The handle's previous matrix is overwritten.
KvResult CDctForward::SetQuantization(CIntraDctMpeg2Handle* handle, const uint8_t* matrix)
{
    if (matrix == nullptr)
        matrix = aucDefaultMatrix;
    const float* weight = m_pfWeight.get();
    for (int v = 0; v < 8; ++v) {
        const float* group = weight + 32 * kRowGroup[v];
        int16_t* row = handle->blocks[0].asFolded[v];
        for (int u = 0; u < 8; ++u) {
            for (int k = 0; k < 4; ++k) {
                float folded = std::nearbyint(group[4 * u + k] / static_cast<float>(matrix[8 * v + u]));
                // Clamping keeps a small matrix entry from wrapping to the opposite sign in 16
                // bits.
                int16_t value = static_cast<int16_t>(folded > 32767.0f ? 32767 : folded < -32768.0f ? -32768 : folded);
                // Lanes: vector (u / 4) * 2 + k / 2, pair (u % 4), element k % 2.
                row[8 * ((u / 4) * 2 + k / 2) + 2 * (u % 4) + (k % 2)] = value;
            }
        }
    }
    return KV_NOERROR;
}

// Transforms the 8x8 block at pucSrc into psCoef in raster order. The matrix is already applied
// through the handle's folded weights.
KvResult CDctForward::FDct(SFDctMpeg2WSpace* ws)
{
    const CIntraDctMpeg2Const_sse& c = ws->pHandle->blocks[0];
    const uint8_t* src = ws->pucSrc;
    uint32_t stride = ws->ulStride;
    __m128i x[8];
    for (int r = 0; r < 8; ++r)
        x[r] = PixelRow(src + r * stride);

    __m128i out[8];
    ForwardTransform<Lanes128>(x, c, out);
    for (int v = 0; v < 8; ++v)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ws->psCoef) + v, out[v]);
    return KV_NOERROR;
}

KvResult CDctForward::FDctShuffle(SFDctMpeg2WSpace* ws)
{
    ScanReorder<g_mpeg2ZigZagScan>(ws);
    return KV_NOERROR;
}

KvResult CDctForward::FDctAltShuffle(SFDctMpeg2WSpace* ws)
{
    ScanReorder<g_mpeg2AlternateScan>(ws);
    return KV_NOERROR;
}

// Works in place on psScan, so the scan reorder has to come first. Magnitudes replace the
// coefficients, and pucSign gets one byte each, 1 for negative.
KvResult CDctForward::FDctAbsSign(SFDctMpeg2WSpace* ws, const CIntraDctMpeg2Handle* handle)
{
    const __m128i acMask = Load(handle->blocks[0].ausAcMask);
    const __m128i allAc = _mm_set1_epi16(-1);
    const __m128i oneByte = _mm_set1_epi8(1);
    __m128i maximum = _mm_setzero_si128();
    auto* scan = reinterpret_cast<__m128i*>(ws->psScan);
    for (int i = 0; i < 8; i += 2) {
        __m128i mask0 = i == 0 ? acMask : allAc;
        __m128i a = LoadU(scan + i), b = LoadU(scan + i + 1);
        __m128i signA = _mm_and_si128(_mm_srai_epi16(a, 15), mask0), signB = _mm_srai_epi16(b, 15);
        // With a sign of 0 or -1, (a ^ sign) - sign is the absolute value: -5 becomes 4, then 5. A
        // masked DC has sign 0 and passes unchanged.
        __m128i absA = _mm_sub_epi16(_mm_xor_si128(a, signA), signA);
        __m128i absB = _mm_sub_epi16(_mm_xor_si128(b, signB), signB);
        _mm_storeu_si128(scan + i, absA);
        _mm_storeu_si128(scan + i + 1, absB);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ws->pucSign + 8 * i), _mm_and_si128(_mm_packs_epi16(signA, signB), oneByte));
        maximum = _mm_max_epi16(maximum, _mm_max_epi16(_mm_and_si128(absA, mask0), absB));
    }
    // Folds eight lanes to four, two and one, leaving the largest AC magnitude in lane 0.
    maximum = _mm_max_epi16(maximum, _mm_shuffle_epi32(maximum, 0x4E));
    maximum = _mm_max_epi16(maximum, _mm_shuffle_epi32(maximum, 0xB1));
    maximum = _mm_max_epi16(maximum, _mm_shufflelo_epi16(maximum, 0xB1));
    int32_t largest = static_cast<int16_t>(_mm_cvtsi128_si32(maximum));
    // Divides by 16, rounding to nearest: 40 gives 3 and 7 gives 0.
    ws->ulLastMax = static_cast<uint32_t>((largest + 8) >> 4);
    return KV_NOERROR;
}

// Expects pucSrc at the start of a packed 16x16 luma block. The one-block path of TransformBlocks
// moves pucSrc and does not restore it, so set it before each call.
KvResult CDctForward::FDctMode(SFDctMpeg2WSpace* ws)
{
    // Sums, squares and the even-by-odd products of the two fields of the 16x16 luma block, every one a named
    // register (arrays of them were kept in memory).
    const __m128i zero = _mm_setzero_si128();
    auto dot = [zero](__m128i a, __m128i b) {
        return _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
    };
    __m128i sumsEven = zero, sumsOdd = zero, squaresEvenLanes = zero, squaresOddLanes = zero, products = zero;
    for (int pair = 0; pair < 8; ++pair) {
        __m128i even = LoadU(ws->pucSrc + 32 * pair), odd = LoadU(ws->pucSrc + 32 * pair + 16);
        // The sum of absolute differences against zero adds up the bytes of each half.
        sumsEven = _mm_add_epi32(sumsEven, _mm_sad_epu8(even, zero));
        sumsOdd = _mm_add_epi32(sumsOdd, _mm_sad_epu8(odd, zero));
        squaresEvenLanes = _mm_add_epi32(squaresEvenLanes, dot(even, even));
        squaresOddLanes = _mm_add_epi32(squaresOddLanes, dot(odd, odd));
        products = _mm_add_epi32(products, dot(even, odd));
    }
    auto total = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return _mm_cvtsi128_si32(v);
    };
    int32_t sumEven = total(sumsEven), sumOdd = total(sumsOdd);
    int32_t squaresEven = total(squaresEvenLanes), squaresOdd = total(squaresOddLanes), product = total(products);

    // Centres the pixels on 128 without touching them again: a field has 128 pixels, so its sum
    // drops by 128 * 128 = 16384 and its squares gain 128 * 16384 = 2097152. The shift by 7
    // divides by the pixel count, so each result is 128 times the variance.
    int32_t centredEven = sumEven - 16384, centredOdd = sumOdd - 16384;
    int32_t varianceEven = squaresEven - 256 * sumEven + 2097152 - ((centredEven * centredEven) >> 7);
    int32_t varianceOdd = squaresOdd - 256 * sumOdd + 2097152 - ((centredOdd * centredOdd) >> 7);
    int32_t covariance = product + 2097152 - 128 * (sumEven + sumOdd) - ((centredEven * centredOdd) >> 7);

    float scaled = static_cast<float>(covariance) * (1.0f / std::sqrt(static_cast<float>(varianceOdd) * static_cast<float>(varianceEven))) * 256.0f;
    // A flat field has variance 0, which makes the quotient non-finite. INT_MIN then falls below
    // the threshold and selects the field DCT.
    int32_t correlation = std::isfinite(scaled) ? static_cast<int32_t>(std::nearbyint(scaled)) : INT_MIN;
    // The correlation is scaled by 256, so 128 stands for 0.5: fields no more alike than that are
    // transformed separately.
    ws->ulDctType = (varianceEven == varianceOdd || correlation <= 128) ? 1 : 0;
    return KV_NOERROR;
}

// Blocks 0-3 come from luma, 4-7 from chroma and 8-11 from alpha, so ulBlockCount must not exceed
// 12. ulDctType has to be decided beforehand. The wide path leaves psCoef unwritten; results are
// to be read from psScan and pucSign.
KvResult CDctForward::TransformBlocks(SFDctMpeg2WSpace* ws)
{
    int16_t* coef = ws->psCoef;
    int16_t* scan = ws->psScan;
    uint8_t* sign = ws->pucSign;
    const uint8_t* planes[3] = {ws->pucLuma, ws->pucChroma, ws->pucAlpha};
    bool field = ws->ulDctType == 1;
    uint32_t stride = field ? 32 : 16;
    auto source = [&](uint32_t b) {
        // Planes are 16 bytes wide; bit 0 of b picks the right half. Bit 1 picks the lower eight
        // lines for a frame DCT but the odd lines for a field DCT: block 3 starts at 128 + 8 = 136
        // or at 16 + 8 = 24.
        uint32_t offset = field ? ((b & 2) / 2) * 16 + (b & 1) * 8 : (b & 2) * 64 + (b & 1) * 8;
        return planes[b / 4] + offset;
    };
    // The wide kernels take the blocks two at a time.
    const bool wide = m_level != SimdLevel::Sse2 && ws->ulBlockCount % 2 == 0;
    const auto scanPair = m_level == SimdLevel::Avx512 ? FDctScanPairAvx512 : FDctScanPairAvx2;
    const bool keepDcSign = ws->pHandle->blocks[0].ausAcMask[0] == 0;
    // Starts above any possible block maximum, since (32767 + 8) >> 4 is 2048.
    uint32_t minLuma = 4096;
    int32_t largest[2] = {};
    for (uint32_t b = 0; b < ws->ulBlockCount; ++b) {
        if (wide) {
            if (b % 2 == 0) {
                const uint8_t* const pair[2] = {source(b), source(b + 1)};
                int16_t* const scans[2] = {scan + 64 * b, scan + 64 * (b + 1)};
                uint8_t* const signs[2] = {sign + 64 * b, sign + 64 * (b + 1)};
                scanPair(ws->pHandle->blocks[0], pair, stride, m_scanOrder, keepDcSign, scans, signs, largest);
            }
            // The odd block of a pair takes the maximum its even partner's call left in
            // largest[1], rounded as in FDctAbsSign.
            ws->ulLastMax = static_cast<uint32_t>((largest[b % 2] + 8) >> 4);
        } else {
            ws->pucSrc = source(b);
            ws->ulStride = stride;
            ws->psCoef = coef + 64 * b;
            ws->psScan = scan + 64 * b;
            ws->pucSign = sign + 64 * b;
            FDct(ws);
            (this->*m_pfDctShuffle)(ws);
            FDctAbsSign(ws, ws->pHandle);
        }
        ws->asBlockMax[b] = static_cast<int16_t>(ws->ulLastMax);
        if (b < 4 && ws->ulLastMax < minLuma)
            minLuma = ws->ulLastMax;
    }
    ws->ulMinLumaMax = minLuma;
    // The one-block path advanced these pointers block by block; the next macroblock needs them
    // back at the start.
    ws->psCoef = coef;
    ws->psScan = scan;
    ws->pucSign = sign;
    ws->ulStride = 16;
    return KV_NOERROR;
}

void CDctForward::UseKernelLevel(SimdLevel level)
{
    // A request above KernelLevel() is cut down to it, so this can force a slower kernel but not
    // an unsupported one. The comparison relies on the enum's values rising with capability.
    m_level = std::min(level, KernelLevel());
}

// Identical to the alpha variant below: ulBlockCount, not the method called, decides whether the
// alpha blocks are transformed.
KvResult CDctForward::FDctMacroBlock(SFDctMpeg2WSpace* ws) { return TransformBlocks(ws); }

KvResult CDctForward::FDctMacroBlockAlpha(SFDctMpeg2WSpace* ws) { return TransformBlocks(ws); }

} // namespace com_velnor_kdt_SDK
