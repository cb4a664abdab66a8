#include "UyvyPixels.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 16-bit fixed point, so that eight pixels fit a vector register: Y - 16 scaled up 7 bits and Cb, Cr - 128 scaled
// up 8 bits, each times its coefficient, keep the high 16 bits of the product; the sums have 5 fractional bits and
// stay well inside 16 bits. The vector path and the one-pixel path compute the same bits.
namespace {

// The matrix's coefficients in 8.8 fixed point (298 is 1.164, the luma's scale), times 32 for the high halves (the
// luma's times 64: its sample is scaled up one bit less).
struct Coefficients {
    int16_t luma, crToR, cbToG, crToG, cbToB;
};
constexpr Coefficients kRec709{298 * 64, 459 * 32, 55 * 32, 136 * 32, 541 * 32};
constexpr Coefficients kRec601{298 * 64, 409 * 32, 100 * 32, 208 * 32, 516 * 32};
constexpr int kFractionBits = 5;
constexpr int32_t kRounding = 1 << (kFractionBits - 1);

// The pair of pixels (Cb Y0 Cr Y1) a source column lies in.
uint32_t pairOf(const uint8_t* line, int32_t column)
{
    uint32_t pair;
    memcpy(&pair, line + size_t(uint32_t(column) & ~1u) * 2, 4);  // Cb in the low byte on a little-endian machine
    return pair;
}

int32_t highHalf(int32_t sample, int32_t coefficient)
{
    return (sample * coefficient) >> 16;
}

uint32_t toByte(int32_t fixed)
{
    return uint32_t(std::clamp(fixed >> kFractionBits, 0, 255));
}

uint32_t onePixel(const uint8_t* line, int32_t column, const Coefficients& k)
{
    const uint32_t pair = pairOf(line, column);
    const int32_t y = int32_t((pair >> (column & 1 ? 24 : 8)) & 0xFF), u = (int32_t(pair & 0xFF) - 128) * 256,
                  v = (int32_t((pair >> 16) & 0xFF) - 128) * 256;
    const int32_t luma = highHalf((y - 16) * 128, k.luma) + kRounding;
    return toByte(luma + highHalf(u, k.cbToB)) | toByte(luma - highHalf(u, k.cbToG) - highHalf(v, k.crToG)) << 8 |
           toByte(luma + highHalf(v, k.crToR)) << 16 | 0xFF000000u;
}

#if defined(__SSE2__)
constexpr size_t kVectorPixels = 8;

__m128i fourPairs(const uint8_t* line, const int32_t* columns)
{
    return _mm_setr_epi32(int32_t(pairOf(line, columns[0])), int32_t(pairOf(line, columns[1])),
                          int32_t(pairOf(line, columns[2])), int32_t(pairOf(line, columns[3])));
}

// The byte at `shift` bits of each of eight 32-bit lanes, as 16-bit lanes.
__m128i bytesAt(__m128i low, __m128i high, int shift)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low, shift), byte),
                           _mm_and_si128(_mm_srli_epi32(high, shift), byte));
}

__m128i times(__m128i samples, int16_t coefficient)
{
    return _mm_mulhi_epi16(samples, _mm_set1_epi16(coefficient));
}

void eightPixels(const uint8_t* line, const int32_t* columns, const Coefficients& k, uint8_t* bgra)
{
    const __m128i low = fourPairs(line, columns), high = fourPairs(line, columns + 4);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i odd = _mm_packs_epi32(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns)), one),
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 4)), one));
    const __m128i second = _mm_cmpeq_epi16(odd, _mm_set1_epi16(1));
    const __m128i y = _mm_or_si128(_mm_and_si128(second, bytesAt(low, high, 24)),
                                   _mm_andnot_si128(second, bytesAt(low, high, 8)));
    const __m128i u = _mm_slli_epi16(_mm_sub_epi16(bytesAt(low, high, 0), _mm_set1_epi16(128)), 8);
    const __m128i v = _mm_slli_epi16(_mm_sub_epi16(bytesAt(low, high, 16), _mm_set1_epi16(128)), 8);
    const __m128i luma = _mm_add_epi16(times(_mm_slli_epi16(_mm_sub_epi16(y, _mm_set1_epi16(16)), 7), k.luma),
                                       _mm_set1_epi16(int16_t(kRounding)));
    // The saturating packs below clamp to 0-255.
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(luma, times(u, k.cbToB)), kFractionBits);
    const __m128i g = _mm_srai_epi16(_mm_sub_epi16(_mm_sub_epi16(luma, times(u, k.cbToG)), times(v, k.crToG)),
                                     kFractionBits);
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(luma, times(v, k.crToR)), kFractionBits);
    const __m128i blueGreen = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i redAlpha = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), _mm_set1_epi8(-1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 16), _mm_unpackhi_epi16(blueGreen, redAlpha));
}
#endif

}  // namespace

void uyvyToBGRA(const uint8_t* line, const std::vector<int32_t>& columns, uint8_t* bgra, bool rec709)
{
    const Coefficients& k = rec709 ? kRec709 : kRec601;
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + kVectorPixels <= columns.size(); x += kVectorPixels)
        eightPixels(line, columns.data() + x, k, bgra + x * 4);
#endif
    // The line's last pixels, or all of it without SSE2.
    for (; x < columns.size(); ++x) {
        const uint32_t pixel = onePixel(line, columns[x], k);
        memcpy(bgra + x * 4, &pixel, 4);  // B G R A in memory on a little-endian machine
    }
}

std::vector<int32_t> nearestColumns(int32_t width, int32_t sourceWidth)
{
    std::vector<int32_t> columns(size_t(std::max(width, 0)));
    for (int32_t x = 0; x < width; ++x)
        columns[size_t(x)] = int32_t(int64_t(x) * sourceWidth / width);
    return columns;
}
