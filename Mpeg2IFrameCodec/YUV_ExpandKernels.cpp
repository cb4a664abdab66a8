// SSE2 kernels of the SD/HD resamplers: line unpacking and packing, colour matrices and two-line blends.
#include "YUV_ExpandKernels.h"

#include <emmintrin.h>

namespace com_velnor_kdt_SDK {

// BT.709 to BT.601: 0.0993 Cb + 0.1917 Cr on luma; 0.9899 Cb - 0.1107 Cr and -0.0724 Cb + 0.9834 Cr.
const SColourMatrix kMatrix709To601{0x0CB6, 0x188A, static_cast<int16_t>(0xFD67), 0x1C54,
                                    static_cast<int16_t>(0xFBC0), 0x128C, false, true};
// BT.601 to BT.709: -0.1155 Cb - 0.2079 Cr on luma; 1.0187 Cb + 0.1146 Cr and 0.0750 Cb + 1.0253 Cr.
const SColourMatrix kMatrix601To709{0x0EC9, 0x1A9D, 0x04C6, 0x1D58, 0x067C, 0x1336, true, false};

namespace {

// Unaligned access is required: ApplyMatrix loads chroma from k + 1, which is not on a 16-byte
// boundary.
inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline __m128i Load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
inline void Store64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }

// a +s t or a -s t.
inline __m128i Combine(__m128i a, __m128i t, bool subtract) { return subtract ? _mm_subs_epi16(a, t) : _mm_adds_epi16(a, t); }

} // namespace

// Works in whole steps of 8 pixels, reading 16 bytes each time. A width that is no multiple of 8
// reads past the line's end and spills into the planes' spare samples.
void UnpackLine(const uint8_t* line, bool twoVuy, SLinePlanes p)
{
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (uint32_t x = 0; x < p.width; x += 8) {
        const __m128i v = Load(line + 2 * x);
        // Luma and chroma as 8.8 samples: the byte in the high half of each 16-bit lane.
        const __m128i luma = twoVuy ? _mm_and_si128(v, high) : _mm_slli_epi16(v, 8);
        __m128i chroma = twoVuy ? _mm_slli_epi16(v, 8) : _mm_and_si128(v, high);
        // The lanes start as cb0 cr0 cb1 cr1 | cb2 cr2 cb3 cr3. Swapping the middle words of each
        // half gives cb0 cb1 cr0 cr1 | cb2 cb3 cr2 cr3, and swapping the middle doublewords then
        // joins each component.
        chroma = _mm_shufflelo_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
        chroma = _mm_shufflehi_epi16(chroma, _MM_SHUFFLE(3, 1, 2, 0));
        chroma = _mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 1, 2, 0)); // cb0..cb3, cr0..cr3
        Store(p.y + x, luma);
        Store64(p.cb + x / 2, chroma);
        Store64(p.cr + x / 2, _mm_srli_si128(chroma, 8));
    }
}

// Stores 16 bytes per step, so the width must be a multiple of 8: a width of 12 would write 32
// bytes where the line has 24.
void PackLine(const SLinePlanes& p, uint8_t* line, bool twoVuy)
{
    const __m128i rounding = _mm_set1_epi16(128);
    for (uint32_t x = 0; x < p.width; x += 8) {
        // The addition saturates so that bright samples stay bright: 0xFFC0 + 128 would wrap to
        // 0x0040 and pack as 0, whereas 0xFFFF >> 8 gives 255.
        const __m128i luma = _mm_srli_epi16(_mm_adds_epu16(Load(p.y + x), rounding), 8);
        const __m128i chroma = _mm_srli_epi16(
            _mm_adds_epu16(_mm_unpacklo_epi16(Load64(p.cb + x / 2), Load64(p.cr + x / 2)), rounding), 8);
        const __m128i bytes = _mm_packus_epi16(luma, chroma); // y0..y7, cb0 cr0 .. cb3 cr3
        const __m128i cbcr = _mm_srli_si128(bytes, 8);
        Store(line + 2 * x, twoVuy ? _mm_unpacklo_epi8(cbcr, bytes) : _mm_unpacklo_epi8(bytes, cbcr));
    }
}

// Luma goes first because it needs the chroma as it was before the second loop overwrites it. The
// width must be at least 2, or pairs - 1 wraps around.
void ApplyMatrix(SLinePlanes p, const SColourMatrix& m)
{
    const uint32_t pairs = p.width / 2;
    const __m128i centre = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i zero = _mm_setzero_si128();
    const __m128i yCb = _mm_set1_epi16(m.yCb), yCr = _mm_set1_epi16(m.yCr);
    const __m128i cbCb = _mm_set1_epi16(m.cbCb), cbCr = _mm_set1_epi16(m.cbCr);
    const __m128i crCr = _mm_set1_epi16(m.crCr), crCb = _mm_set1_epi16(m.crCb);
    // The last pair stands in for the one after it.
    p.cb[pairs] = p.cb[pairs - 1];
    // The last luma step loads chroma up to index pairs, one past the plane's content, so this
    // uses one of the spare samples.
    p.cr[pairs] = p.cr[pairs - 1];
    for (uint32_t x = 0; x < p.width; x += 8) {
        const uint32_t k = x / 2;
        const __m128i cb = Load64(p.cb + k), cr = Load64(p.cr + k);
        // Interleaving each sample with its mean gives one chroma value per luma pixel. Flipping
        // the top bit turns the offset around 0x8000 into a signed value, as the signed multiply
        // needs.
        const __m128i cbSeen = _mm_xor_si128(_mm_unpacklo_epi16(cb, _mm_avg_epu16(cb, Load64(p.cb + k + 1))), centre);
        const __m128i crSeen = _mm_xor_si128(_mm_unpacklo_epi16(cr, _mm_avg_epu16(cr, Load64(p.cr + k + 1))), centre);
        // Halving brings luma into 0..32767 for signed arithmetic. The luma coefficients are
        // therefore half the real factors: 0x0CB6 / 65536 is 0.0497, which the doubling below
        // makes 0.0993.
        __m128i y = _mm_srli_epi16(Load(p.y + x), 1);
        y = Combine(y, _mm_mulhi_epi16(cbSeen, yCb), m.subtractLuma);
        y = Combine(y, _mm_mulhi_epi16(crSeen, yCr), m.subtractLuma);
        // Without this clamp a slightly negative result would turn nearly white when doubled: -1
        // becomes 0xFFFE.
        y = _mm_max_epi16(y, zero);
        Store(p.y + x, _mm_add_epi16(y, y));
    }
    for (uint32_t k = 0; k < pairs; k += 8) {
        const __m128i cb = _mm_xor_si128(Load(p.cb + k), centre);
        const __m128i cr = _mm_xor_si128(Load(p.cr + k), centre);
        // cbCb and crCr hold only the difference from 1, as the sample itself is added: 0xFD67 is
        // -665, or -0.0101, for a factor of 0.9899. Both outputs use both inputs, so neither is
        // stored until both are computed.
        const __m128i cbOut = Combine(_mm_adds_epi16(cb, _mm_mulhi_epi16(cb, cbCb)), _mm_mulhi_epi16(cr, cbCr), m.subtractChroma);
        const __m128i crOut = Combine(_mm_adds_epi16(cr, _mm_mulhi_epi16(cr, crCr)), _mm_mulhi_epi16(cb, crCb), m.subtractChroma);
        Store(p.cb + k, _mm_xor_si128(cbOut, centre));
        Store(p.cr + k, _mm_xor_si128(crOut, centre));
    }
}

// Weights must stay below 65536, since the vector lanes keep only their low 16 bits. Each product
// is truncated before the sum, so two samples of 3 at weight 0x8000 give 1 + 1 = 2. The output may
// be one of the inputs, because each index is read before it is written.
void BlendLines(const uint16_t* a, uint32_t wa, const uint16_t* b, uint32_t wb, uint16_t* out, uint32_t count)
{
    const __m128i weightA = _mm_set1_epi16(static_cast<short>(wa)), weightB = _mm_set1_epi16(static_cast<short>(wb));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
        Store(out + i, _mm_adds_epu16(_mm_mulhi_epu16(Load(a + i), weightA), _mm_mulhi_epu16(Load(b + i), weightB)));
    // Finishes the samples that do not fill a vector, with the same arithmetic and no write beyond
    // count: of 540 chroma samples, the vector loop handles 536 and this one 4.
    for (; i < count; ++i) {
        const uint32_t v = ((a[i] * wa) >> 16) + ((b[i] * wb) >> 16);
        out[i] = static_cast<uint16_t>(v > 65535 ? 65535 : v);
    }
}

} // namespace com_velnor_kdt_SDK
