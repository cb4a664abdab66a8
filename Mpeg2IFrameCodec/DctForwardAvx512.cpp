// The forward transform's AVX-512BW kernels; built for AVX2 and AVX-512BW, as every *Avx512.cpp (CMakeLists.txt),
// and run only at that level (KernelLevel()).
#include "DctForwardWide.h"

#include "DctForwardKernel.h"
#include "SimdLanes256.h"

#include <immintrin.h>

namespace com_velnor_kdt_SDK {

namespace {

// Scan reorder, magnitude/sign split and largest AC magnitude of one block held in two registers (coefficients
// 0-31 and 32-63, natural order). Always inlined: a call that takes 512-bit registers is left without the
// vzeroupper on return, and the SSE2 code after it would run slowed by the dirty upper halves.
[[gnu::always_inline]] inline int32_t ScanSplit(__m512i low, __m512i high, const uint8_t* scanOrder, bool keepDcSign, int16_t* scan, uint8_t* sign)
{
    const __m512i order0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scanOrder)));
    const __m512i order1 =
        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(scanOrder + 32)));
    const __m512i first = _mm512_permutex2var_epi16(low, order0, high);
    const __m512i second = _mm512_permutex2var_epi16(low, order1, high);

    const __mmask32 dcLane = keepDcSign ? ~__mmask32{1} : ~__mmask32{0};
    const __mmask32 negative0 = _mm512_movepi16_mask(first) & dcLane;
    const __mmask32 negative1 = _mm512_movepi16_mask(second);
    const __m512i zero = _mm512_setzero_si512();
    // 0 - v on the negative lanes: the same wrap at -32768 as the SSE2 path's (v ^ s) - s.
    const __m512i magnitude0 = _mm512_mask_sub_epi16(first, negative0, zero, first);
    const __m512i magnitude1 = _mm512_mask_sub_epi16(second, negative1, zero, second);
    _mm512_storeu_si512(scan, magnitude0);
    _mm512_storeu_si512(scan + 32, magnitude1);
    const __mmask64 negative = static_cast<__mmask64>(negative0) | static_cast<__mmask64>(negative1) << 32;
    _mm512_storeu_si512(sign, _mm512_maskz_mov_epi8(negative, _mm512_set1_epi8(1)));

    // Zero at least, as the SSE2 path's maximum starts from zero.
    __m512i largest = _mm512_max_epi16(_mm512_maskz_mov_epi16(dcLane, magnitude0), magnitude1);
    largest = _mm512_max_epi16(largest, zero);
    // The zero-masking extracts: GCC 12's plain ones read an uninitialised register (-Wuninitialized).
    __m256i half = _mm256_max_epi16(_mm512_maskz_extracti64x4_epi64(0xF, largest, 0),
                                    _mm512_maskz_extracti64x4_epi64(0xF, largest, 1));
    __m128i quarter = _mm_max_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    quarter = _mm_max_epi16(quarter, _mm_shuffle_epi32(quarter, 0x4E));
    quarter = _mm_max_epi16(quarter, _mm_shuffle_epi32(quarter, 0xB1));
    quarter = _mm_max_epi16(quarter, _mm_shufflelo_epi16(quarter, 0xB1));
    return static_cast<int16_t>(_mm_cvtsi128_si32(quarter));
}

// Rows r and r + 1 of both blocks (each register holds one row of the first block, then the same of the second).
[[gnu::always_inline]] inline __m512i TwoRows(__m256i row, __m256i next)
{
    // The zero-masking forms, as below: GCC 12's plain ones read an uninitialised register (-Wuninitialized).
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(row), next, 1);
}

} // namespace

void FDctScanPairAvx512(const CIntraDctMpeg2Const_sse& constants, const uint8_t* const src[2], uint32_t stride,
                        const uint8_t* scanOrder, bool keepDcSign, int16_t* const scan[2], uint8_t* const sign[2],
                        int32_t largest[2])
{
    __m256i y[8];
    ForwardTransformPair<Lanes256>(src, stride, constants, y);
    // Each block's coefficients gathered in registers (rows 0-3, rows 4-7): a store of the rows and a wide load
    // of them back would wait for the stores to reach the cache.
    const __m512i rows01 = TwoRows(y[0], y[1]), rows23 = TwoRows(y[2], y[3]);
    const __m512i rows45 = TwoRows(y[4], y[5]), rows67 = TwoRows(y[6], y[7]);
    constexpr int kFirstBlock = 0x88, kSecondBlock = 0xDD; // 128-bit lanes 0, 2 (first block) or 1, 3 of each
    const __m512i firstLow = _mm512_maskz_shuffle_i64x2(0xFF, rows01, rows23, kFirstBlock);
    const __m512i firstHigh = _mm512_maskz_shuffle_i64x2(0xFF, rows45, rows67, kFirstBlock);
    const __m512i secondLow = _mm512_maskz_shuffle_i64x2(0xFF, rows01, rows23, kSecondBlock);
    const __m512i secondHigh = _mm512_maskz_shuffle_i64x2(0xFF, rows45, rows67, kSecondBlock);
    largest[0] = ScanSplit(firstLow, firstHigh, scanOrder, keepDcSign, scan[0], sign[0]);
    largest[1] = ScanSplit(secondLow, secondHigh, scanOrder, keepDcSign, scan[1], sign[1]);
}

int32_t ScanAbsSignAvx512(const int16_t* coef, const uint8_t* scanOrder, bool keepDcSign, int16_t* scan,
                          uint8_t* sign)
{
    // Both halves of the block are loaded before anything is stored: scan may be coef.
    return ScanSplit(_mm512_loadu_si512(coef), _mm512_loadu_si512(coef + 32), scanOrder, keepDcSign, scan, sign);
}

} // namespace com_velnor_kdt_SDK
