// 2 x 2 zoom (in place, bottom-up) and 2 x 2 average of packed 4:2:2 pictures in either byte order.
#include "YUV_Planar.h"

#include "Inline_asm.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace com_velnor_kdt_SDK {

namespace {

inline uint8_t Average(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Source line k of the picture being zoomed, and where zoomed line n goes.
struct ZoomGeometry {
    const stYuyvZoom& z;
    const uint8_t* sourceLine(uint32_t k) const
    {
        if (z.ulMode == 3)
            return ((k & 1) != 0 ? z.pucDst1 : z.pucDst0) + size_t(k >> 1) * z.ulDstPitch;
        return z.pucSrc + size_t(k) * z.ulSrcPitch;
    }
    uint8_t* outputLine(uint32_t n) const
    {
        if (z.ulMode == 2 || z.ulMode == 3)
            return ((n & 1) != 0 ? z.pucDst1 : z.pucDst0) + size_t(n >> 1) * z.ulDstPitch;
        return z.pucDst0 + size_t(n) * z.ulDstPitch;
    }
};

// Doubles one line: new luma and chroma samples are the means of their neighbours, the last repeating itself.
void DoubleLine(const uint8_t* in, uint32_t width, bool twoVuy, uint8_t* out)
{
    uint32_t lumaByte = twoVuy ? 1 : 0, chromaByte = twoVuy ? 0 : 1;
    uint32_t pairs = width / 2;
    for (uint32_t i = 0; i < width; ++i) {
        uint8_t y = in[2 * i + lumaByte];
        uint8_t next = in[2 * (i + 1 < width ? i + 1 : i) + lumaByte];
        out[4 * i + lumaByte] = y;
        out[4 * i + 2 + lumaByte] = Average(y, next);
    }
    for (uint32_t k = 0; k < pairs; ++k) {
        uint32_t nextPair = k + 1 < pairs ? k + 1 : k;
        for (uint32_t c = 0; c < 2; ++c) { // Cb, then Cr
            uint8_t v = in[4 * k + chromaByte + 2 * c];
            uint8_t next = in[4 * nextPair + chromaByte + 2 * c];
            out[8 * k + chromaByte + 2 * c] = v;
            out[8 * k + 4 + chromaByte + 2 * c] = Average(v, next);
        }
    }
}

// Bottom-up, so that a picture can be zoomed in place: zoomed lines 2k and 2k + 1 lie below source line k
// for every k > 0 (and source line 0 is doubled before zoomed line 0 overwrites it); the doubled line
// below is kept in lineTemp.
KvResult Zoom(const stYuyvZoom& z, unsigned char* lineTemp)
{
    ZoomGeometry geometry{z};
    uint32_t bytes = 4 * z.ulWidth;
    std::vector<uint8_t> current(bytes);
    uint32_t lines = z.ulLines;
    for (uint32_t k = lines; k-- > 0;) {
        DoubleLine(geometry.sourceLine(k), z.ulWidth, z.ul2vuyOrder == 1, current.data());
        uint8_t* even = geometry.outputLine(2 * k);
        uint8_t* odd = geometry.outputLine(2 * k + 1);
        if (k + 1 == lines) {
            std::memcpy(odd, current.data(), bytes);
        } else {
            for (uint32_t i = 0; i < bytes; ++i)
                odd[i] = Average(current[i], lineTemp[i]);
        }
        std::memcpy(even, current.data(), bytes);
        std::memcpy(lineTemp, current.data(), bytes);
    }
    return KV_NOERROR;
}

} // namespace

KvResult CYuv2YuvPlanar::AllocateWSpace(SYuvToYuvPlanarWSpace** ws)
{
    void* raw = std::malloc(sizeof(SYuvToYuvPlanarWSpace) + 16);
    if (raw == nullptr)
        throw std::bad_alloc();
    *ws = new (AlignPointer(raw, 16)) SYuvToYuvPlanarWSpace{};
    (*ws)->pRawAllocation = raw;
    return KV_NOERROR;
}

KvResult CYuv2YuvPlanar::ReleaseWSpace(SYuvToYuvPlanarWSpace* ws)
{
    if (ws != nullptr)
        std::free(ws->pRawAllocation);
    return KV_NOERROR;
}

KvResult YuyvFrameZoom2x2_1src_2dst(stYuyvZoom* zoom, unsigned char* lineTemp) { return Zoom(*zoom, lineTemp); }

KvResult YuyvFieldZoom2x2(stYuyvZoom* zoom, unsigned char* lineTemp) { return Zoom(*zoom, lineTemp); }

KvResult CYuv2YuvPlanar::YuyvZoom2x2(stYuyvZoom* zoom, unsigned char* lineTemp)
{
    if (zoom->ulMode == 2)
        return YuyvFrameZoom2x2_1src_2dst(zoom, lineTemp);
    if (zoom->ulMode == 3)
        return YuyvFieldZoom2x2(zoom, lineTemp);
    return Zoom(*zoom, lineTemp);
}

KvResult CYuv2YuvPlanar::YuyvScaleAvg2x2(stYuyvScale* s)
{
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    const __m128i low16 = _mm_set1_epi32(0x0000FFFF);
    bool twoVuy = s->ul2vuyOrder == 1;
    const uint8_t* src = s->pucSrc;
    uint8_t* dst = s->pucDst;
    for (;;) {
        for (uint32_t line = 0; line < s->ulGroupLines; ++line) {
            for (uint32_t chunk = 0; chunk < s->ulChunks; ++chunk) {
                const uint8_t* upper = src + 32 * chunk;
                __m128i v0 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + s->ulSrcPitch)));
                __m128i v1 = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + 16 + s->ulSrcPitch)));
                __m128i lowBytes = _mm_packus_epi16(_mm_and_si128(v0, byteMask), _mm_and_si128(v1, byteMask));
                __m128i highBytes = _mm_packus_epi16(_mm_srli_epi16(v0, 8), _mm_srli_epi16(v1, 8));
                __m128i luma = twoVuy ? highBytes : lowBytes;     // Y0..Y15
                __m128i chroma = twoVuy ? lowBytes : highBytes;   // Cb0 Cr0 .. Cb7 Cr7
                // Luma: mean of each pair of neighbours, as 16-bit lanes.
                __m128i y = _mm_avg_epu16(_mm_and_si128(luma, byteMask), _mm_srli_epi16(luma, 8));
                // Chroma: mean of pairs 2k and 2k + 1, per component, in the low half of 32-bit lane k.
                __m128i c = _mm_avg_epu8(_mm_and_si128(chroma, low16), _mm_srli_epi32(chroma, 16));
                c = _mm_shufflelo_epi16(c, 0x08);
                c = _mm_shufflehi_epi16(c, 0x08);
                c = _mm_shuffle_epi32(c, 0x08);                      // Cb'0 Cr'0 .. Cb'3 Cr'3 in 8 bytes
                c = _mm_unpacklo_epi8(c, _mm_setzero_si128());      // one byte per 16-bit lane
                __m128i out = twoVuy ? _mm_or_si128(c, _mm_slli_epi16(y, 8)) : _mm_or_si128(y, _mm_slli_epi16(c, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * chunk), out);
            }
            src += s->ulSrcPitch;
            dst += s->ulDstPitch;
            s->ulRemaining -= 1;
        }
        src += s->ulGroupSkip;
        s->ulRemaining -= s->ulGroupDecrement;
        if (s->ulRemaining == 0 || static_cast<int32_t>(s->ulRemaining) < 0)
            return KV_NOERROR;
    }
}

} // namespace com_velnor_kdt_SDK
