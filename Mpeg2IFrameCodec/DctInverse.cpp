// Inverse DCT of MPEG-2 intra blocks with the intra matrix folded into its coefficient table (SSE2).
#include "DctInverse.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "DctInverseKernel.h"
#include "DctInverseWide.h"
#include "Inline_asm.h"
#include "Mpeg2StandardTables.h"
#include "SimdLanes128.h"

namespace com_velnor_kdt_SDK {

namespace {

// Row v of the block is pre-scaled by sqrt(2)cos(g pi/16) so that the column pass can work with tangents alone.
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Which coefficient pair each of the four table vectors of a row multiplies.
constexpr int kPairFirst[4] = {0, 4, 1, 5};

std::array<float, 256> MakeWeights()
{
    std::array<float, 256> weights{};
    const double pi = std::acos(-1.0);
    for (int v = 0; v < 8; ++v) {
        const int g = kRowGroup[v];
        const double fg = g == 0 ? 1.0 : std::sqrt(2.0) * std::cos(g * pi / 16);
        for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
            for (int x = 0; x < 4; ++x)
                weights[32 * v + 4 * u + x] =
                    static_cast<float>(0.5 * fg * std::sqrt(2.0) * cu * std::cos((2 * x + 1) * u * pi / 16));
        }
    }
    return weights;
}

// Full transform of a block whose non-zero coefficients lie in rows 0..Rows-1 (and columns 0..3 when Left4).
template <int Rows, bool Left4>
void InverseDCT_8x8_Intra_sse2(SIDctIntel* k)
{
    InverseBlocks<Lanes128, Rows, Left4>(k);
    ClearAndAdvance(k, 1);
}

// A block with only its DC coefficient is flat: clip((F00 + 4) / 8) everywhere, as the full transform gives.
void InverseDCT_8x8_Intra_DC_sse2(SIDctIntel* k)
{
    const CIDctConstant_SSE* h = k->pHandle;
    const int f00 = (k->psCoef[0] + h->dcOffset[0]) >> h->dcShift;
    const __m128i pixels = _mm_set1_epi8(static_cast<char>(std::clamp((f00 + 4) >> 3, 0, 255)));
    for (int row = 0; row < 8; ++row)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(k->pucDst + row * k->ulStride), pixels);
    ClearAndAdvance(k, 1);
}

// Index 1 is the DC kernel; 2..9 take rows 0..n, 10..17 the same with columns 4..7 empty. Slot 0 (a block that
// takes no coefficient slot) is never produced by this decoder and runs the full kernel.
constexpr IDctKernel kKernels[CDctInverse::kKernelCount] = {
    InverseDCT_8x8_Intra_sse2<8, false>,  InverseDCT_8x8_Intra_DC_sse2,
    InverseDCT_8x8_Intra_sse2<1, false>,  InverseDCT_8x8_Intra_sse2<2, false>,
    InverseDCT_8x8_Intra_sse2<3, false>,  InverseDCT_8x8_Intra_sse2<4, false>,
    InverseDCT_8x8_Intra_sse2<5, false>,  InverseDCT_8x8_Intra_sse2<6, false>,
    InverseDCT_8x8_Intra_sse2<7, false>,  InverseDCT_8x8_Intra_sse2<8, false>,
    InverseDCT_8x8_Intra_sse2<1, true>,   InverseDCT_8x8_Intra_sse2<2, true>,
    InverseDCT_8x8_Intra_sse2<3, true>,   InverseDCT_8x8_Intra_sse2<4, true>,
    InverseDCT_8x8_Intra_sse2<5, true>,   InverseDCT_8x8_Intra_sse2<6, true>,
    InverseDCT_8x8_Intra_sse2<7, true>,   InverseDCT_8x8_Intra_sse2<8, true>,
};

int16_t Saturate16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

void Fill(int16_t (&lanes)[8], int16_t value) { std::fill(std::begin(lanes), std::end(lanes), value); }

} // namespace

void CDctInverse::UseKernelLevel(SimdLevel level)
{
    m_level = std::min(level, KernelLevel());
}

CDctInverse::CDctInverse() : m_level(KernelLevel())
{
    InitTechnoHandle(&m_handle);
    SetDequantization(&m_handle, nullptr, nullptr);
}

const float* CDctInverse::Weights()
{
    static const std::array<float, 256> weights = MakeWeights();
    return weights.data();
}

IDctKernel CDctInverse::Kernel(int index)
{
    return index > 0 && index < kKernelCount ? kKernels[index] : kKernels[0];
}

void CDctInverse::InitTechnoHandle(CIDctConstant_SSE* h)
{
    std::memset(h, 0, sizeof *h);
    Fill(h->one, 1);
    Fill(h->cosQuarterMinusOne, -19195);
    Fill(h->tan1, 13036);
    Fill(h->tan2, 27146);
    Fill(h->tan3MinusOne, -21746);
    Fill(h->columnRounding, 16);
    h->weights = Weights();
}

int CDctInverse::AllocateWSpace(_SIDctWSpace** workspace)
{
    *workspace = new _SIDctWSpace{};
    return 0;
}

int CDctInverse::ReleaseWSpace(_SIDctWSpace* workspace)
{
    delete workspace;
    return 0;
}

int CDctInverse::SetDequantization(CIDctConstant_SSE* h, const uint8_t* matrix, uint8_t* preScale)
{
    const uint8_t* q = matrix ? matrix : g_mpeg2DefaultIntraMatrix;
    float product[8][8][4];
    int exponent[64];
    int smallest = 1000;
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            // The intra DC is dequantised through the DC offset, not by the matrix.
            const float weight = (u | v) ? static_cast<float>(q[8 * v + u]) : 16.0f;
            int largest = -1000;
            for (int x = 0; x < 4; ++x) {
                product[v][u][x] = h->weights[32 * v + 4 * u + x] * weight;
                int e = 0;
                std::frexp(product[v][u][x], &e);
                largest = std::max(largest, e);
            }
            exponent[8 * v + u] = largest;
            smallest = std::min(smallest, largest);
        }
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            const int e = exponent[8 * v + u];
            const int vector = (u & 1) * 2 + (u >> 2);   // which of (x0,x2) (x4,x6) (x1,x3) (x5,x7)
            const int lane = (u == kPairFirst[vector]) ? 0 : 1;
            for (int x = 0; x < 4; ++x)
                h->table[v][vector][2 * x + lane] =
                    Saturate16(std::nearbyint(std::ldexp(static_cast<double>(product[v][u][x]), 15 - e)));
            if (preScale)
                preScale[8 * v + u] = static_cast<uint8_t>(e - smallest);
        }
    }
    const int shift = 16 - smallest;
    const uint32_t dcShift = static_cast<uint32_t>(exponent[0] - smallest);
    std::fill(std::begin(h->rowRounding), std::end(h->rowRounding), 1 << (shift - 1));
    h->rowShift[0] = shift;
    h->rowShift[1] = 0;
    h->dcShift = dcShift;
    std::fill(std::begin(h->dcOffset), std::end(h->dcOffset), 0);
    h->dcOffset[0] = static_cast<int16_t>(1024 << dcShift);
    return 0;
}

void CDctInverse::RunBlocks(_SIDctWSpace* ws, int firstBlock, uint8_t* dst, uint32_t stride, bool frameDct) const
{
    // Frame DCT: top-left, top-right, bottom-left, bottom-right; field DCT: even lines, then odd lines.
    const uint32_t third = frameDct ? 8 * 16 : 16;
    const uint32_t offsets[4] = {0, 8, third, third + 8};
    ws->kernel.ulStride = stride;
    for (int b = 0; b < 4; ++b) {
        ws->kernel.pucDst = dst + offsets[b];
        // Blocks 0 and 1, 2 and 3 lie side by side: the wide kernel takes them together.
        const IDctKernel pair = m_level != SimdLevel::Sse2 && b % 2 == 0
                                    ? WideInversePairKernel(ws->aucKernelIndex[firstBlock + b],
                                                            ws->aucKernelIndex[firstBlock + b + 1])
                                    : nullptr;
        if (pair != nullptr) {
            pair(&ws->kernel);
            ++b;
        } else {
            Kernel(ws->aucKernelIndex[firstBlock + b])(&ws->kernel);
        }
    }
}

static void FillKernelRecord(_SIDctWSpace* ws)
{
    SIDctIntel& k = ws->kernel;
    const auto scale = static_cast<uint16_t>(ws->ulQuantScale);
    std::fill(std::begin(k.ausQuantScale), std::end(k.ausQuantScale), scale);
    std::fill(std::begin(k.ausQuantScaleRow0), std::end(k.ausQuantScaleRow0), scale);
    k.ausQuantScaleRow0[0] = 1;
    k.psCoef = ws->psCoef;
    k.pHandle = ws->pHandle;
}

int CDctInverse::IDctIMacroBlock(_SIDctWSpace* ws) const
{
    FillKernelRecord(ws);
    const bool frameDct = ws->ulDctType == 0;
    const uint32_t stride = frameDct ? 16 : 32;
    RunBlocks(ws, 0, ws->pucLumaDst, stride, frameDct);
    RunBlocks(ws, 4, ws->pucChromaDst, stride, frameDct);
    return 0;
}

int CDctInverse::IDctIAlphaMacroBlock(_SIDctWSpace* ws) const
{
    FillKernelRecord(ws);
    const bool frameDct = ws->ulDctType == 0;
    RunBlocks(ws, 0, ws->pucLumaDst, frameDct ? 16 : 32, frameDct);
    return 0;
}

} // namespace com_velnor_kdt_SDK
