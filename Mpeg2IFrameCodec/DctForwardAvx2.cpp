// The forward transform's AVX2 kernels; built for AVX2, as every *Avx2.cpp (CMakeLists.txt), and run only at that
// level (KernelLevel()).
#include "DctForwardWide.h"

#include "DctForwardKernel.h"
#include "Mpeg2StandardTables.h"
#include "SimdLanes256.h"

#include <immintrin.h>

#include <utility>

namespace com_velnor_kdt_SDK {

namespace {

// AVX2 has no 16-bit permute across a register, so each group of eight scan positions (8k..8k+7) is gathered
// row by row with byte shuffles within each half: the two bytes of a lane whose position lies in that row, 0x80
// (zero) elsewhere; each shuffle twice over, for both halves, so that it loads as it is.
struct ScanShuffles {
    alignas(32) uint8_t bytes[8][8][32]; // [group k][row r]
};

constexpr ScanShuffles MakeShuffles(const uint8_t (&scan)[64])
{
    ScanShuffles s{};
    for (int k = 0; k < 8; ++k) {
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) {
                const int position = scan[8 * k + j];
                const bool here = position / 8 == r;
                for (int half = 0; half < 32; half += 16) {
                    s.bytes[k][r][half + 2 * j] = here ? static_cast<uint8_t>(2 * (position % 8)) : 0x80;
                    s.bytes[k][r][half + 2 * j + 1] = here ? static_cast<uint8_t>(2 * (position % 8) + 1) : 0x80;
                }
            }
        }
    }
    return s;
}

// Whether group k takes anything from row r: the other rows' shuffles are left out at compile time.
constexpr bool Gathers(const uint8_t (&scan)[64], int k, int r)
{
    for (int j = 0; j < 8; ++j) {
        if (scan[8 * k + j] / 8 == r)
            return true;
    }
    return false;
}

template <const uint8_t (&kScan)[64]>
constexpr ScanShuffles kShuffles = MakeShuffles(kScan);

template <const uint8_t (&kScan)[64], int K, int R>
[[gnu::always_inline]] inline __m256i AddRow(__m256i group, const __m256i rows[8])
{
    if constexpr (Gathers(kScan, K, R)) {
        const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(kShuffles<kScan>.bytes[K][R]));
        return _mm256_or_si256(group, _mm256_shuffle_epi8(rows[R], shuffle));
    } else {
        return group;
    }
}

template <const uint8_t (&kScan)[64], int K, int... R>
[[gnu::always_inline]] inline __m256i GatherGroup(const __m256i rows[8], std::integer_sequence<int, R...>)
{
    __m256i group = _mm256_setzero_si256();
    ((group = AddRow<kScan, K, R>(group, rows)), ...);
    return group;
}

template <const uint8_t (&kScan)[64], int... K>
[[gnu::always_inline]] inline void Gather(const __m256i rows[8], __m256i groups[8], std::integer_sequence<int, K...>)
{
    ((groups[K] = GatherGroup<kScan, K>(rows, std::make_integer_sequence<int, 8>{})), ...);
}

// The scan-order groups of two blocks (each register: eight positions of the first block, then the same of the
// second) to magnitudes, sign bytes and each block's largest AC magnitude, as the SSE2 path splits one block.
[[gnu::always_inline]] inline void SplitPair(const __m256i groups[8], bool keepDcSign, int16_t* const scan[2],
                                             uint8_t* const sign[2], int32_t largest[2])
{
    // Where the DC keeps its sign, lane 0 of each half is left out of the split and the maximum.
    const long long firstLanes = keepDcSign ? ~0xFFFFll : -1;
    const __m256i dcMask = _mm256_set_epi64x(-1, firstLanes, -1, firstLanes);
    const __m256i oneByte = _mm256_set1_epi8(1);
    auto* const scan0 = reinterpret_cast<__m256i*>(scan[0]);
    auto* const scan1 = reinterpret_cast<__m256i*>(scan[1]);
    __m256i maximum = _mm256_setzero_si256();
    // Groups i and i + 1: their 16 magnitudes of each block stored at once, their sign bytes returned.
    auto split = [&](int i) {
        const __m256i a = groups[i], b = groups[i + 1];
        const __m256i signA = i == 0 ? _mm256_and_si256(_mm256_srai_epi16(a, 15), dcMask) : _mm256_srai_epi16(a, 15);
        const __m256i signB = _mm256_srai_epi16(b, 15);
        // (v ^ s) - s: the same wrap at -32768 as the SSE2 path's.
        const __m256i absA = _mm256_sub_epi16(_mm256_xor_si256(a, signA), signA);
        const __m256i absB = _mm256_sub_epi16(_mm256_xor_si256(b, signB), signB);
        _mm256_storeu_si256(scan0 + i / 2, _mm256_permute2x128_si256(absA, absB, 0x20));
        _mm256_storeu_si256(scan1 + i / 2, _mm256_permute2x128_si256(absA, absB, 0x31));
        const __m256i kept = i == 0 ? _mm256_and_si256(absA, dcMask) : absA;
        maximum = _mm256_max_epi16(maximum, _mm256_max_epi16(kept, absB));
        return _mm256_and_si256(_mm256_packs_epi16(signA, signB), oneByte);
    };
    // Each block's 32 sign bytes of four groups at once. Named registers: GCC keeps an array of them in memory.
    auto storeSigns = [&](__m256i first, __m256i second, int offset) {
        auto* const firstBlock = reinterpret_cast<__m256i*>(sign[0] + offset);
        auto* const secondBlock = reinterpret_cast<__m256i*>(sign[1] + offset);
        _mm256_storeu_si256(firstBlock, _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(secondBlock, _mm256_permute2x128_si256(first, second, 0x31));
    };
    const __m256i signs01 = split(0), signs23 = split(2);
    storeSigns(signs01, signs23, 0);
    const __m256i signs45 = split(4), signs67 = split(6);
    storeSigns(signs45, signs67, 32);
    maximum = _mm256_max_epi16(maximum, _mm256_shuffle_epi32(maximum, 0x4E));
    maximum = _mm256_max_epi16(maximum, _mm256_shuffle_epi32(maximum, 0xB1));
    maximum = _mm256_max_epi16(maximum, _mm256_shufflelo_epi16(maximum, 0xB1));
    largest[0] = static_cast<int16_t>(_mm256_cvtsi256_si32(maximum));
    largest[1] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(maximum, 1)));
}

// Coefficient rows (row r of both blocks in rows[r]) through the scan, split and maximum. Each scan has its own
// copy of all of it, inlined where the rows come from, so that they stay in registers.
template <const uint8_t (&kScan)[64]>
[[gnu::always_inline]] inline void ScanSplitPair(const __m256i rows[8], bool keepDcSign, int16_t* const scan[2],
                                                 uint8_t* const sign[2], int32_t largest[2])
{
    __m256i groups[8];
    Gather<kScan>(rows, groups, std::make_integer_sequence<int, 8>{});
    SplitPair(groups, keepDcSign, scan, sign, largest);
}

[[gnu::always_inline]] inline void ScanSplitPair(const __m256i rows[8], const uint8_t* scanOrder, bool keepDcSign,
                                                 int16_t* const scan[2], uint8_t* const sign[2], int32_t largest[2])
{
    if (scanOrder == g_mpeg2AlternateScan)
        ScanSplitPair<g_mpeg2AlternateScan>(rows, keepDcSign, scan, sign, largest);
    else
        ScanSplitPair<g_mpeg2ZigZagScan>(rows, keepDcSign, scan, sign, largest);
}

} // namespace

void FDctScanPairAvx2(const CIntraDctMpeg2Const_sse& constants, const uint8_t* const src[2], uint32_t stride,
                      const uint8_t* scanOrder, bool keepDcSign, int16_t* const scan[2], uint8_t* const sign[2],
                      int32_t largest[2])
{
    __m256i rows[8];
    ForwardTransformPair<Lanes256>(src, stride, constants, rows);
    ScanSplitPair(rows, scanOrder, keepDcSign, scan, sign, largest);
}

int32_t ScanAbsSignAvx2(const int16_t* coef, const uint8_t* scanOrder, bool keepDcSign, int16_t* scan,
                        uint8_t* sign)
{
    // The block in both halves, its second copy split into scratch; all rows are loaded first: scan may be coef.
    __m256i rows[8];
    for (int r = 0; r < 8; ++r)
        rows[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * r)));
    alignas(32) int16_t copyScan[64];
    alignas(32) uint8_t copySign[64];
    int16_t* const scans[2] = {scan, copyScan};
    uint8_t* const signs[2] = {sign, copySign};
    int32_t largest[2];
    ScanSplitPair(rows, scanOrder, keepDcSign, scans, signs, largest);
    return largest[0];
}

} // namespace com_velnor_kdt_SDK
