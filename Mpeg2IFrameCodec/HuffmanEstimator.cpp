// CHuffmanEstimator: exact VLC counts at six scales, logarithmic interpolation to all 31 codes, class cache,
// and the quantiser choice over a segment or a track with activity weighting and budget feedback.
#include "HuffmanEstimator.h"

#include "Inline_asm.h"
#include "Mpeg2StandardTables.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace com_velnor_kdt_SDK {

// Estimates what each macroblock of a segment costs in bits across the quantiser codes and picks
// codes that fit a budget. HuffEstimator turns the budget and its feedback into an allowance,
// MeasureSegment fills the fixed bits and the AC bit table, and CommonCodeBits and ChooseCodes
// select from that table. AC bits come from six power-of-two scales, counted directly or taken
// from the class cache, then interpolated as logarithms. The steps hand their results on through
// the workspace, so their order matters. The lookup tables are static, shared by all objects and
// filled once by the first one constructed.
uint8_t CHuffmanEstimator::Mpeg2VLCBits[42][64];
// Logarithms are base 2 in units of 1/2048: this table holds the fraction for a 9-bit mantissa,
// Log2Power2 the whole part.
int16_t CHuffmanEstimator::Log2Table[512];
int16_t CHuffmanEstimator::Log2Power2[16];
// The inverse splits a logarithm at bit 8: AntiLogHigh covers steps of 1/8 octave, AntiLogLow the
// remaining 1/2048 steps as a 16-bit fraction to add.
uint16_t CHuffmanEstimator::AntiLogLow[256];
uint16_t CHuffmanEstimator::AntiLogHigh[128];
// Largest code whose scale does not exceed the index, so scales between two codes go to the finer
// one: 9 gives code 8 (scale 8).
uint8_t CHuffmanEstimator::ulMapScale[113];
uint16_t CHuffmanEstimator::LogDeltaScale[kEstInterpolatedScales];
uint8_t CHuffmanEstimator::ucInterpolatedScale[kEstInterpolatedScales];
uint8_t CHuffmanEstimator::ucWeightedCode[2][kEstFullActivity + 1][32];

// MPEG-2's non-linear quantiser scale by code. It must stay ascending for ulMapScale, and its
// seven powers of two leave exactly kEstInterpolatedScales other codes.
const uint8_t CHuffmanEstimator::ucScaleFactor[32] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};
const double CHuffmanEstimator::dScaleFactor[32] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};
// Indexed by the address increment minus one; AddressBits adds the escapes for larger values.
const uint8_t CHuffmanEstimator::MBAddrHuffBits[33] = {
    1, 3, 3, 4, 4, 5, 5, 7, 7, 8, 8, 8, 8, 8, 8, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
};
// 32768 / n rounded, which replaces a division by the class count: a sum of 300 over 3 blocks
// gives (300 x 10923) >> 15 = 100. Entry 0 is a placeholder, as the count is raised before it is
// used.
const uint16_t CHuffmanEstimator::CountDiv[32] = {
    0, 32768, 16384, 10923, 8192, 6554, 5461, 4681, 4096, 3641, 3277, 2979, 2731, 2521, 2341, 2185,
    2048, 1928, 1820, 1725, 1638, 1560, 1489, 1425, 1365, 1311, 1260, 1214, 1170, 1130, 1092, 1057,
};

namespace {

constexpr uint32_t kSamples = 6;

// Runs once, under the flag in Initialize. The order inside matters: the weighted codes at the end
// read ulMapScale.
void BuildTables()
{
    auto& bits = CHuffmanEstimator::Mpeg2VLCBits;
    for (int level = 0; level < 42; ++level) {
        // 24 bits is MPEG-2's escape length, the default for pairs without a code of their own.
        // Row 41 keeps it throughout and serves all levels above 40.
        for (int run = 0; run < 64; ++run)
            bits[level][run] = level == 0 ? 0 : 24;
    }
    for (const SMpeg2RunLevelCode& entry : g_mpeg2IntraVlcTable) {
        // One more bit for the sign, which the table's code length leaves out.
        if (entry.level < 41)
            bits[entry.level][entry.run] = static_cast<uint8_t>(entry.vlc.length + 1);
    }
    const double log2 = std::log10(2.0);
    for (int i = 0; i < 512; ++i)
        CHuffmanEstimator::Log2Table[i] = static_cast<int16_t>(2048.0 * std::log10(1.0 + i / 512.0) / log2);
    // Shifted by one entry: the caller passes exponent + 1, so exponent 10 reads entry 11, 20480.
    for (int i = 0; i < 16; ++i)
        CHuffmanEstimator::Log2Power2[i] = static_cast<int16_t>(i == 0 ? 0 : 2048 * (i - 1));
    for (int i = 0; i < 256; ++i)
        CHuffmanEstimator::AntiLogLow[i] = static_cast<uint16_t>((std::pow(2.0, i / 2048.0) - 1.0) * 65536.0);
    for (int i = 0; i < 128; ++i)
        CHuffmanEstimator::AntiLogHigh[i] = static_cast<uint16_t>(std::pow(2.0, i / 8.0));
    for (int s = 0, code = 0; s <= 112; ++s) {
        while (code < 31 && CHuffmanEstimator::ucScaleFactor[code + 1] <= s)
            ++code;
        CHuffmanEstimator::ulMapScale[s] = static_cast<uint8_t>(code);
    }
    int n = 0;
    for (int code = 1; code < 32; ++code) {
        int s = CHuffmanEstimator::ucScaleFactor[code];
        // Powers of two are measured directly and need no weight. AntiLogEntropy skips the same
        // codes in the same order, which keeps its running index in step with n.
        if ((s & (s - 1)) == 0)
            continue;
        // The next power of two above s: 3 gives 4, 24 gives 32.
        int upper = 1 << (32 - __builtin_clz(static_cast<unsigned>(s)));
        CHuffmanEstimator::ucInterpolatedScale[n] = static_cast<uint8_t>(s);
        // The weight is log2(upper / s) as a 16-bit fraction, near 1 just above the lower power
        // and near 0 just below the upper one. For s = 3 it is log2(4/3), stored as 27199.
        CHuffmanEstimator::LogDeltaScale[n] = static_cast<uint16_t>(65536.0 * std::log10(static_cast<double>(upper) / s) / log2);
        ++n;
    }
    // Busier macroblocks (by their smallest luma block maximum) up to three times coarser than the common code.
    for (uint32_t tableScale = 0; tableScale < 2; ++tableScale) {
        const uint32_t largest = CHuffmanEstimator::ucScaleFactor[CHuffmanEstimator::HighestCode(tableScale)];
        for (uint32_t code = 1; code < 32; ++code) {
            for (uint32_t m = 0; m <= kEstFullActivity; ++m) {
                // Up to a maximum of 24 the common code is kept; from there the factor grows
                // linearly to 3 at 72. With 36, code 10 (scale 12) becomes scale 18, code 13.
                double activity = std::clamp(m / 24.0, 1.0, 3.0);
                auto scale = static_cast<uint32_t>(CHuffmanEstimator::dScaleFactor[code] * activity);
                // The cap keeps the result within the table scale's range and the index inside
                // ulMapScale.
                CHuffmanEstimator::ucWeightedCode[tableScale][m][code] =
                    CHuffmanEstimator::ulMapScale[scale == 0 ? 1 : std::min(scale, largest)];
            }
        }
    }
}

// The scale must not be zero, for which __builtin_clz is undefined.
inline uint32_t Log2Index(uint32_t scale) { return 31 - static_cast<uint32_t>(__builtin_clz(scale)); }

// Positions 1..63 whose magnitude reaches `threshold`, as a bit mask.
inline uint64_t ReachMask(const __m128i m[8], uint16_t threshold)
{
    const __m128i t = _mm_set1_epi16(static_cast<int16_t>(threshold));
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 8; i += 2) {
        // The saturating difference is zero exactly where the magnitude is at least the threshold,
        // which gives the unsigned compare SSE2 lacks.
        __m128i a = _mm_cmpeq_epi16(_mm_subs_epu16(t, m[i]), zero);
        __m128i b = _mm_cmpeq_epi16(_mm_subs_epu16(t, m[i + 1]), zero);
        mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (8 * i);
    }
    // Position 0 is the DC value, which is signed and costed in Entropy_I_Frame.
    return mask & ~1ull;
}

// Costs the AC values of one block at the six divisors. Each mask holds just the positions with a
// non-zero level, so the loop visits coded coefficients only and reads the zero runs from the
// gaps.
template <bool kRound>
void CountBlock(const int16_t* block, uint16_t counts[6])
{
    __m128i m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
    const auto* magnitude = reinterpret_cast<const uint16_t*>(block);
    for (uint32_t j = 0; j < kSamples; ++j) {
        // The smallest magnitude with a level of at least 1: half the divisor when rounding, the
        // whole divisor when truncating. It must match the level formula below, or zero levels
        // would end runs.
        uint32_t threshold = (kRound ? 8u : 16u) << j;
        uint64_t mask = ReachMask(m, static_cast<uint16_t>(threshold));
        uint32_t bits = 0, last = 0;
        while (mask != 0) {
            uint32_t position = static_cast<uint32_t>(__builtin_ctzll(mask));
            mask &= mask - 1;
            // At divisor 16 a magnitude of 24 gives level 2 with rounding, (24 + 8) >> 4, and
            // level 1 without.
            uint32_t level = kRound ? (magnitude[position] + (8u << j)) >> (j + 4) : magnitude[position] >> (j + 4);
            // The run is the number of zeros since the last coded position. As last starts at the
            // DC position, a value at position 1 has run 0.
            bits += CHuffmanEstimator::Mpeg2VLCBits[level < 41 ? level : 41][position - last - 1];
            last = position;
        }
        counts[j] = static_cast<uint16_t>(bits);
    }
}

// Each escape stands for 33 addresses and takes 11 bits: 40 costs MBAddrHuffBits[7] + 11 = 18.
// Beyond two escapes the cost stays at the last entry's.
inline uint32_t AddressBits(uint32_t a)
{
    if (a < 33)
        return CHuffmanEstimator::MBAddrHuffBits[a];
    if (a < 66)
        return CHuffmanEstimator::MBAddrHuffBits[a - 33] + 11;
    return CHuffmanEstimator::MBAddrHuffBits[std::min<uint32_t>(a - 66, 32)] + 22;
}

} // namespace

// Needs the static tables, so some estimator must have been constructed first.
void CHuffmanEstimator::VLCCompute(const int16_t* block, uint16_t counts[6]) { CountBlock<true>(block, counts); }

void CHuffmanEstimator::VLCComputeNoRound(const int16_t* block, uint16_t counts[6]) { CountBlock<false>(block, counts); }

CHuffmanEstimator::CHuffmanEstimator()
{
    InitTechnoHandle(&m_handle, 0);
    Initialize();
}

KvResult CHuffmanEstimator::Initialize()
{
    // The flag is shared by all objects, so concurrent constructors wait until the tables are
    // complete.
    static std::once_flag built;
    std::call_once(built, BuildTables);
    return KV_NOERROR;
}

// Leaves pAllocation alone: a private block still needs it for its release.
KvResult CHuffmanEstimator::InitTechnoHandle(CHuffEstimator_sse* handle, int)
{
    handle->ulTableScale = 0;
    handle->ulRoundIndex = 1;
    return KV_NOERROR;
}

// Fills an empty slot with a new aligned block or the embedded handle. A slot already set keeps
// its handle but falls back to the default table scale and rounding, so SetTableScale has to
// follow this call.
KvResult CHuffmanEstimator::GetTechnoHandle(CHuffEstimator_sse** slot, EKvcTechnoLocality locality)
{
    if (*slot == nullptr) {
        if (locality == kKvcTechnoLocalityPrivate) {
            void* raw = std::malloc(sizeof(CHuffEstimator_sse) + 16);
            if (raw == nullptr)
                throw std::bad_alloc();
            *slot = new (AlignPointer(raw, 16)) CHuffEstimator_sse{};
            (*slot)->pAllocation = raw;
        } else {
            *slot = &m_handle;
        }
    }
    void* allocation = (*slot)->pAllocation;
    InitTechnoHandle(*slot, 0);
    (*slot)->pAllocation = allocation;
    return KV_NOERROR;
}

KvResult CHuffmanEstimator::ReleaseTechnoHandle(CHuffEstimator_sse* handle)
{
    // The embedded handle is part of the object and must not be freed. A private one is freed
    // through its raw address, since the aligned pointer may differ from it.
    if (handle != nullptr && handle != &m_handle)
        std::free(handle->pAllocation);
    return KV_NOERROR;
}

// The per-macroblock arrays have five entries, so mbCount must not exceed 5. The workspace points
// to the embedded handle, so the estimator must outlive it unless the caller sets another handle.
KvResult CHuffmanEstimator::AllocateWSpace(SHuffEstMpeg2Wsp** wsp, unsigned long mbCount)
{
    // One allocation: the workspace, the records, their address array and the class cache.
    size_t bytes = sizeof(SHuffEstMpeg2Wsp) + 5 * sizeof(SHuffMpeg2Ent) + 5 * sizeof(SHuffMpeg2Ent*) +
                   sizeof(SEstClassEntry) * kEstGroups * kEstClasses + 64;
    void* raw = std::calloc(1, bytes);
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* base = static_cast<uint8_t*>(AlignPointer(raw, 16));
    auto* w = new (base) SHuffEstMpeg2Wsp{};
    auto* records = new (AlignPointer(base + sizeof(SHuffEstMpeg2Wsp), 16)) SHuffMpeg2Ent[5]{};
    auto** addresses = new (AlignPointer(records + 5, 16)) SHuffMpeg2Ent*[5];
    auto* cache = new (AlignPointer(addresses + 5, 16)) SEstClassEntry[kEstGroups * kEstClasses]{};
    w->pAllocation = raw;
    w->ulMbCount = static_cast<uint32_t>(mbCount);
    w->ulGroups = 2;
    w->ppRecords = addresses;
    w->pClassCache = reinterpret_cast<SEstClassEntry(*)[kEstClasses]>(cache);
    w->pHandle = &m_handle;
    // Component of each block: four luma, then Cb and Cr alternating, then four alpha. Alpha has
    // its own predictor but shares the luma DC table.
    const int predictor[12] = {0, 0, 0, 0, 1, 2, 1, 2, 3, 3, 3, 3};
    for (int r = 0; r < 5; ++r) {
        addresses[r] = &records[r];
        for (int b = 0; b < 12; ++b) {
            // The links point into their own record, so a record copied elsewhere would still
            // update the original's predictors.
            records[r].aDcLinks[b].plPredictor = &records[r].alDcPred[predictor[b]];
            records[r].aDcLinks[b].pTable = (predictor[b] == 1 || predictor[b] == 2) ? &CHuffmanEncode::CDCHuff : &CHuffmanEncode::YDCHuff;
        }
    }
    *wsp = w;
    return KV_NOERROR;
}

KvResult CHuffmanEstimator::ReleaseWSpace(SHuffEstMpeg2Wsp* wsp)
{
    if (wsp != nullptr)
        std::free(wsp->pAllocation);
    return KV_NOERROR;
}

// The class cache does not note which counter filled it, so a change of roundIndex calls for
// ClearEntropy before cached counting.
KvResult CHuffmanEstimator::SetTableScale(CHuffEstimator_sse* handle, unsigned long tableScale, unsigned long roundIndex)
{
    handle->ulTableScale = static_cast<uint32_t>(tableScale);
    handle->ulRoundIndex = static_cast<uint32_t>(roundIndex);
    return KV_NOERROR;
}

KvResult CHuffmanEstimator::ClearEntropy(SHuffEstMpeg2Wsp* wsp)
{
    // A zero ucCount marks a class as unknown, which makes CountGroup count it afresh.
    std::memset(wsp->pClassCache, 0, sizeof(SEstClassEntry) * kEstGroups * kEstClasses);
    return KV_NOERROR;
}

// Maps a block maximum to one of 24 classes that widen with it: steps of 10 from 10, of 20 from
// 80, of 40 from 280. The product with 13108 >> 16 divides by 5: for 100, (20 >> 2) = 5 gives 1,
// hence class 10.
uint32_t CHuffmanEstimator::BlockClass(uint16_t v)
{
    if (v <= 4)
        return 0;
    if (v <= 9)
        return 1;
    if (v <= 79)
        return 2 + ((((v - 10) >> 1) * 13108u) >> 16);
    if (v <= 279)
        return 9 + ((((v - 80) >> 2) * 13108u) >> 16);
    if (v <= 439)
        return 19 + ((((v - 280) >> 3) * 13108u) >> 16);
    return 23;
}

// Adds the six sample counts of one group's four blocks to the macroblock's totals, which
// Entropy_I_Frame must have cleared. With the cache, blocks are counted only if one of their
// classes is new.
void CHuffmanEstimator::CountGroup(SHuffEstMpeg2Wsp* wsp, const SHuffMpeg2Ent* record, uint32_t group, uint32_t mb)
{
    bool round = wsp->pHandle->ulRoundIndex == 1;
    auto count = round ? &VLCCompute : &VLCComputeNoRound;
    uint16_t* samples = wsp->ausSamples[mb];
    const int16_t* blocks = record->psScan + 256 * group;
    if (wsp->ulDirect == 1) {
        for (uint32_t b = 0; b < 4; ++b) {
            uint16_t counts[6];
            count(blocks + 64 * b, counts);
            for (uint32_t j = 0; j < kSamples; ++j)
                samples[j] = static_cast<uint16_t>(samples[j] + counts[j]);
        }
        return;
    }
    SEstClassEntry* cache = wsp->pClassCache[group];
    uint32_t classes[4];
    bool unknown = false;
    for (uint32_t b = 0; b < 4; ++b) {
        classes[b] = BlockClass(record->asBlockMax[4 * group + b]);
        unknown = unknown || cache[classes[b]].ucCount == 0;
    }
    // One unknown class has all four blocks counted, so known classes in the group gain a further
    // sample too.
    if (unknown) {
        for (uint32_t b = 0; b < 4; ++b) {
            uint16_t counts[6];
            count(blocks + 64 * b, counts);
            SEstClassEntry& entry = cache[classes[b]];
            entry.ucCount = static_cast<uint8_t>(std::min(entry.ucCount + 1, 31));
            for (uint32_t j = 0; j < kSamples; ++j) {
                entry.ausSums[j] = static_cast<uint16_t>(entry.ausSums[j] + counts[j]);
                entry.ausAverages[j] = static_cast<uint16_t>((uint32_t(entry.ausSums[j]) * CountDiv[entry.ucCount]) >> 15);
            }
        }
    }
    // All eight lanes at once: the two past kSamples are never read.
    auto* lanes = reinterpret_cast<__m128i*>(samples);
    __m128i sum = _mm_loadu_si128(lanes);
    // Runs after the cache update, so even freshly counted blocks contribute their class average
    // rather than their own count.
    for (uint32_t b = 0; b < 4; ++b)
        sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache[classes[b]].ausAverages)));
    _mm_storeu_si128(lanes, sum);
}

// Fills the AC samples and fixed bits of one macroblock. It reads the three terms MeasureSegment
// sets, and it advances the DC predictors, so a repeated call starts from different predictions.
KvResult CHuffmanEstimator::Entropy_I_Frame(CHuffEstMpeg2Wsp_Frame* wsp, unsigned long mb)
{
    SHuffMpeg2Ent* record = wsp->ppRecords[mb];
    std::memset(wsp->ausSamples[mb], 0, sizeof(wsp->ausSamples[mb]));
    // Saved before HuffEstimator overwrites ulQuantCode.
    record->ulPrevQuantCode = record->ulQuantCode;

    uint32_t addressBits = AddressBits(record->ulAddrIncMinusOne) * (wsp->ulGroups == 3 ? 2 : 1);
    if (wsp->ulSliceStart != 0 || record->ulReset != 0) {
        std::memset(record->alDcPred, 0, sizeof(record->alDcPred));
        // No selectable code is 0, so the saving for a repeated code cannot apply after a reset.
        record->ulPrevQuantCode = 0;
    }
    for (uint32_t g = 0; g < wsp->ulGroups; ++g)
        CountGroup(wsp, record, g, static_cast<uint32_t>(mb));

    // The workspace's fields read once: the predictor stores could alias them.
    uint32_t dcBits = 0;
    const int32_t dcRound = static_cast<int32_t>(wsp->ulDcRound);
    const uint32_t dcShift = wsp->ulDcShift, blocks = 4 * wsp->ulGroups;
    for (uint32_t b = 0; b < blocks; ++b) {
        int32_t c00 = record->psScan[64 * b];
        // Rounding works on the magnitude so both signs behave alike. With rounding 4 and shift 3,
        // -12 gives -2; shifting the signed value would give -1.
        int32_t magnitude = ((c00 < 0 ? -c00 : c00) + dcRound) >> dcShift;
        int32_t level = c00 < 0 ? -magnitude : magnitude;
        // Taken before the predictor is replaced: the next block of the same component predicts
        // from this level.
        int32_t difference = level - *record->aDcLinks[b].plPredictor;
        *record->aDcLinks[b].plPredictor = level;
        uint32_t size = SignificantBits(static_cast<uint32_t>(difference < 0 ? -difference : difference));
        dcBits += record->aDcLinks[b].pTable->aucLength[std::min<uint32_t>(size, 11)];
    }
    uint32_t fixed = dcBits + wsp->ulEobTerm + wsp->ulSliceTerm + wsp->ulHeaderTerm;
    if (wsp->ulSliceStart != 0)
        fixed += addressBits;
    wsp->aulFixedBits[mb] = fixed;
    // The reset request holds for one macroblock pass only.
    record->ulReset = 0;
    return KV_NOERROR;
}

KvResult CHuffmanEstimator::LogEntropy(SHuffEstMpeg2Wsp* wsp)
{
    // With the matrix at four times its weight, the first sample stands for scale 4 instead of 1,
    // so the rows move up by two.
    uint32_t offset = wsp->pHandle->ulTableScale == 1 ? 2 : 0;
    for (uint32_t mb = 0; mb < wsp->ulMbCount; ++mb) {
        for (uint32_t j = 0; j < kSamples; ++j) {
            // Setting the low bit avoids the logarithm of zero: 0 becomes 1, whose logarithm is 0.
            uint32_t w = wsp->ausSamples[mb][j] | 1u;
            uint32_t e = 31 - static_cast<uint32_t>(__builtin_clz(w));
            // Aligns the leading one to bit 9 and drops it. A count of 1024 becomes 1025, e = 10,
            // m = 0, and the logarithm 10 x 2048 = 20480.
            uint32_t m = (e <= 9 ? w << (9 - e) : w >> (e - 9)) & 511;
            wsp->ausRaw[offset + j][mb] = wsp->ausSamples[mb][j];
            wsp->ausLog[offset + j][mb] = static_cast<uint16_t>(Log2Table[m] + Log2Power2[e + 1]);
        }
    }
    return KV_NOERROR;
}

// Interpolates between the powers of two on either side, assuming bits follow a power law of the
// scale. With logarithms 22528 at scale 2 and 20480 at 4, scale 3 gets 20480 + ((2048 x 27199) >>
// 16) = 21329.
KvResult CHuffmanEstimator::InterLogEntropy(SHuffEstMpeg2Wsp* wsp)
{
    // The first four macroblocks in the low lanes of one register (the high product of the unsigned 16-bit
    // difference and the weight is the scalar formula's shift), any further one alone.
    constexpr uint32_t kLanes = 4;
    for (uint32_t n = 0; n < kEstInterpolatedScales; ++n) {
        uint32_t lower = Log2Index(ucInterpolatedScale[n]);
        const uint16_t* a = wsp->ausLog[lower];
        const uint16_t* b = wsp->ausLog[lower + 1];
        uint16_t* out = wsp->ausInterLog[n];
        uint32_t mb = 0;
        if (wsp->ulMbCount >= kLanes) {
            __m128i logB = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
            __m128i difference = _mm_sub_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), logB);
            __m128i weight = _mm_set1_epi16(static_cast<int16_t>(LogDeltaScale[n]));
            __m128i log = _mm_add_epi16(logB, _mm_mulhi_epu16(difference, weight));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), log);
            mb = kLanes;
        }
        for (; mb < wsp->ulMbCount; ++mb) {
            uint16_t difference = static_cast<uint16_t>(a[mb] - b[mb]);
            out[mb] = static_cast<uint16_t>(b[mb] + ((uint32_t(difference) * LogDeltaScale[n]) >> 16));
        }
    }
    return KV_NOERROR;
}

KvResult CHuffmanEstimator::AntiLogEntropy(SHuffEstMpeg2Wsp* wsp)
{
    uint32_t interpolated = 0;
    const uint32_t count = wsp->ulMbCount;
    for (uint32_t code = 1; code < 32; ++code) {
        uint32_t scale = ucScaleFactor[code];
        uint16_t* bits = wsp->ausBitTable[code - 1];
        if ((scale & (scale - 1)) == 0) {
            // Powers of two take the sample itself, free of logarithm rounding.
            std::memcpy(bits, wsp->ausRaw[Log2Index(scale)], sizeof(bits[0]) * count);
            continue;
        }
        const uint16_t* logs = wsp->ausInterLog[interpolated++];
        for (uint32_t mb = 0; mb < count; ++mb) {
            uint32_t high = AntiLogHigh[(logs[mb] >> 8) & 127];
            // 21329 splits into 83 and 81: 1327 + ((1327 x 1821) >> 16) = 1363 bits.
            bits[mb] = static_cast<uint16_t>(high + ((high * AntiLogLow[logs[mb] & 255]) >> 16));
        }
    }
    return KV_NOERROR;
}

// The two limits match the scales the samples cover: 1 to 32 for table scale 0, 4 to 112
// (interpolated towards 128) for 1. Bit table entries outside them are not backed by current
// samples.
uint32_t CHuffmanEstimator::LowestCode(uint32_t tableScale) { return tableScale == 1 ? 4 : 1; }

uint32_t CHuffmanEstimator::HighestCode(uint32_t tableScale) { return tableScale == 1 ? 31 : 18; }

// The terms must be set before the macroblock loop, which adds them to each one's fixed bits; the
// three logarithm steps then depend on each other in turn.
KvResult CHuffmanEstimator::MeasureSegment(SHuffEstMpeg2Wsp* wsp)
{
    bool slice = wsp->ulSliceStart != 0;
    bool alpha = wsp->ulGroups == 3;
    wsp->ulEobTerm = alpha ? 64 : 32;
    wsp->ulSliceTerm = slice ? (alpha ? 64 : 32) : 0;
    wsp->ulHeaderTerm = slice ? (alpha ? 16 : 8) : 9;
    uint32_t fixedTotal = 0;
    for (uint32_t mb = 0; mb < wsp->ulMbCount; ++mb) {
        Entropy_I_Frame(wsp, mb);
        fixedTotal += wsp->aulFixedBits[mb];
    }
    wsp->ulFixedTotal = fixedTotal;
    LogEntropy(wsp);
    InterLogEntropy(wsp);
    AntiLogEntropy(wsp);
    return KV_NOERROR;
}

void CHuffmanEstimator::CommonCodeBits(const SEstCodeChoice& choice, uint32_t bits[32])
{
    const uint32_t lowest = LowestCode(choice.ulTableScale), highest = HighestCode(choice.ulTableScale);
    // The entry at the highest code is left unwritten; ChooseCodes stops one short of it.
    std::fill(bits + lowest, bits + highest, 0u);
    for (uint32_t mb = 0; mb < choice.ulCount; ++mb) {
        const uint8_t* weighted = WeightedCodes(choice.pulMinLumaMax[mb], choice.ulTableScale);
        const uint16_t* table = choice.pusBitTable + size_t(mb) * choice.ulMbStride;
        for (uint32_t q = lowest; q < highest; ++q)
            bits[q] += table[(weighted[q] - 1) * choice.ulCodeStride];
    }
}

// Works in two passes: a common code weighted by activity, then individual refinement. If even the
// coarsest common code exceeds the allowance, it is still used, so the returned total can be above
// the allowance.
uint32_t CHuffmanEstimator::ChooseCodes(const SEstCodeChoice& choice, const uint32_t commonBits[32], uint32_t allowance,
                                        uint32_t* codes)
{
    const uint32_t count = choice.ulCount;
    auto bits = [&](uint32_t code, uint32_t mb) {
        return uint32_t(choice.pusBitTable[size_t(mb) * choice.ulMbStride + (code - 1) * choice.ulCodeStride]);
    };
    // Calmest macroblocks first; equal keys keep their order (the index below the key breaks ties).
    uint32_t order[kEstMaxChoice];
    // The index occupies the low 8 bits, enough for kEstMaxChoice; the key is capped at 24 bits so
    // the shift loses nothing.
    for (uint32_t mb = 0; mb < count; ++mb)
        order[mb] = std::min(choice.pulMinLumaMax[mb], 0xFFFFFFu) << 8 | mb;
    std::sort(order, order + count);

    const uint32_t lowest = LowestCode(choice.ulTableScale), highest = HighestCode(choice.ulTableScale);
    uint32_t q = lowest;
    while (q + 1 < highest && commonBits[q] > allowance)
        ++q;
    uint32_t total = commonBits[q];
    for (uint32_t mb = 0; mb < count; ++mb)
        codes[mb] = WeightedCodes(choice.pulMinLumaMax[mb], choice.ulTableScale)[q];

    // Refine one step finer per round while the allowance holds, calmest first.
    uint32_t left = count;
    bool active[kEstMaxChoice];
    std::fill(active, active + count, true);
    while (left != 0) {
        for (uint32_t k = 0; k < count; ++k) {
            if (!active[k])
                continue;
            uint32_t mb = order[k] & 0xFF;
            uint32_t c = codes[mb];
            // At the lowest code finer equals c, so delta is 0 and the macroblock retires below.
            uint32_t finer = c > lowest ? c - 1 : lowest;
            int32_t delta = int32_t(bits(finer, mb)) - int32_t(bits(c, mb));
            // With an allowance of 1000 and a total of 900, a step of 60 is taken and a following
            // one of 50 refused. A refused macroblock is not tried again, so each round either
            // refines or retires and the loop ends.
            if (uint32_t(int32_t(total) + delta) < allowance && delta != 0) {
                codes[mb] = finer;
                total = uint32_t(int32_t(total) + delta);
            } else {
                active[k] = false;
                --left;
            }
        }
    }
    return total;
}

// Needs the previous segment's real size in ulLastBits; a zero clears both error terms.
KvResult CHuffmanEstimator::HuffEstimator(SHuffEstMpeg2Wsp* wsp)
{
    bool slice = wsp->ulSliceStart != 0;
    // Feedback: the short-term error corrects the next segment, the long-term one the target.
    if (wsp->ulLastBits == 0) {
        wsp->lLongTerm = wsp->lShortTerm = 0;
    } else {
        // Compares with the previous call's target, so this must precede the new lPrevTarget. With
        // budget and previous target 1000, no earlier error and 1200 bits used, the short term is
        // 50 and the long term 200: target 950, available 900.
        wsp->lShortTerm += (static_cast<int32_t>(wsp->ulLastBits) - wsp->lPrevTarget) >> 2;
        wsp->lLongTerm += static_cast<int32_t>(wsp->ulLastBits) - static_cast<int32_t>(wsp->ulBudget);
    }
    int32_t target = static_cast<int32_t>(wsp->ulBudget) - (wsp->lLongTerm >> 2);
    target = target > 0 ? target : 0;
    wsp->lPrevTarget = target;
    int32_t available = target - wsp->lShortTerm > 0 ? target - wsp->lShortTerm : 0;

    MeasureSegment(wsp);
    const uint32_t count = wsp->ulMbCount, fixedTotal = wsp->ulFixedTotal;
    const uint32_t tableScale = wsp->pHandle->ulTableScale;
    const uint32_t lowest = LowestCode(tableScale), highest = HighestCode(tableScale);
    uint32_t codes[5];
    // No room for AC bits: all take the coarsest code and the estimate holds fixed bits only. This
    // also keeps the unsigned subtraction for the allowance below from wrapping.
    if (static_cast<uint32_t>(available) <= fixedTotal) {
        wsp->ulEstBits = fixedTotal;
        for (uint32_t mb = 0; mb < count; ++mb) {
            wsp->ppRecords[mb]->ulQuantCode = highest;
            wsp->ppRecords[mb]->ulBits = wsp->aulFixedBits[mb];
        }
        wsp->ulCeilCount = count;
        wsp->ulFloorCount = 0;
        return KV_NOERROR;
    }
    uint32_t minLumaMax[5];
    for (uint32_t mb = 0; mb < count; ++mb)
        minLumaMax[mb] = wsp->ppRecords[mb]->ulMinLumaMax;
    // Strides follow ausBitTable[code - 1][mb]: five entries to the next code, one to the next
    // macroblock.
    const SEstCodeChoice choice{&wsp->ausBitTable[0][0], 5, 1, minLumaMax, count, tableScale};
    uint32_t commonBits[32];
    CommonCodeBits(choice, commonBits);
    ChooseCodes(choice, commonBits, static_cast<uint32_t>(available) - fixedTotal, codes);

    uint32_t estimate = 0, floors = 0, ceilings = 0;
    for (uint32_t mb = 0; mb < count; ++mb) {
        SHuffMpeg2Ent* record = wsp->ppRecords[mb];
        record->ulQuantCode = codes[mb];
        record->ulBits = wsp->ausBitTable[codes[mb] - 1][mb] + wsp->aulFixedBits[mb];
        // A repeated code is 6 bits cheaper, except at a slice start. The choice above ignores
        // this saving, so the estimate can fall below what was allowed for.
        if (!slice && codes[mb] == record->ulPrevQuantCode)
            record->ulBits -= 6;
        estimate += record->ulBits;
        floors += codes[mb] == lowest ? 1 : 0;
        ceilings += codes[mb] == highest ? 1 : 0;
    }
    wsp->ulEstBits = estimate;
    wsp->ulFloorCount = floors;
    wsp->ulCeilCount = ceilings;
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
