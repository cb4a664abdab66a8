// Packed 4:2:2 lines to planar macroblock blocks and back, in '2vuy', YUYV and YUYV+alpha order.
#include "YUV_Linear422.h"

#include "Inline_asm.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace com_velnor_kdt_SDK {

namespace {

// Converts between packed 4:2:2 lines and 16 x 16 macroblock blocks, with luma apart from chroma
// and alpha apart from both. Unpacking handles one macroblock per call: LocateLines resolves 16
// line addresses, and SplitPixels separates each line or a black substitute taken from the
// constant block, which must therefore exist first. Packing handles two macroblocks side by side:
// JoinPixels interleaves the rows again and LineDestination chooses the frame or field line. The
// alpha packer also carries bytes, a phase and moving destination pointers in its workspace from
// one call to the next, so its calls must run in picture order on the same workspace.
enum class ByteOrder { Yuyv, TwoVuy };

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 16 packed pixels (32 bytes) into a luma row and a chroma row (8 Cb, then 8 Cr).
inline void SplitPixels(const uint8_t* line, ByteOrder order, __m128i byteMask, uint8_t* luma, uint8_t* chroma)
{
    // In little-endian 16-bit lanes, YUYV has luma in the low byte and chroma in the high byte;
    // '2vuy' is the reverse. Masking or shifting leaves each lane within 0..255, so the saturating
    // pack narrows without altering a value.
    __m128i first = Load(line);
    __m128i second = Load(line + 16);
    __m128i lowBytes = _mm_packus_epi16(_mm_and_si128(first, byteMask), _mm_and_si128(second, byteMask));
    __m128i highBytes = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
    __m128i y = order == ByteOrder::TwoVuy ? highBytes : lowBytes;
    __m128i cbcr = order == ByteOrder::TwoVuy ? lowBytes : highBytes;
    Store(luma, y);
    // The chroma bytes alternate Cb0 Cr0 Cb1 Cr1 and so on, so the same low/high split applied
    // once more puts 8 Cb in the lower half and 8 Cr in the upper half.
    Store(chroma, _mm_packus_epi16(_mm_and_si128(cbcr, byteMask), _mm_srli_epi16(cbcr, 8)));
}

// Where each of the 16 lines of a macroblock comes from: one frame, or the two fields interleaved.
// A line above the picture, at or below its limit, or below a line that was, is null (black).
void LocateLines(const SYuyvToYuvWSpace& ws, const uint8_t* lines[16])
{
    bool pastLimit[2] = {false, false};
    for (int i = 0; i < 16; ++i) {
        // With two fields, even macroblock lines come from the first and odd ones from the second:
        // i = 5 reads row 2 of the second field.
        int field = ws.pucSrcField1 != nullptr ? (i & 1) : 0;
        int row = ws.pucSrcField1 != nullptr ? i >> 1 : i;
        const uint8_t* base = field == 0 ? ws.pucSrcField0 : ws.pucSrcField1;
        int64_t offset = (field == 0 ? ws.lSrcOffset0 : ws.lSrcOffset1) + static_cast<int64_t>(row) * ws.ulSrcPitch;
        uint64_t limit = field == 0 ? ws.ulSrcLimit0 : ws.ulSrcLimit1;
        if (offset >= 0 && static_cast<uint64_t>(offset) >= limit)
            pastLimit[field] = true;
        lines[i] = (offset < 0 || pastLimit[field]) ? nullptr : base + offset;
    }
}

void Unpack(const SYuyvToYuvWSpace& ws, ByteOrder order)
{
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    const uint8_t* black = ws.pucTechnoHandle + kYuvLinearHandleBlackLine;
    const uint8_t* lines[16];
    LocateLines(ws, lines);
    for (int i = 0; i < 16; ++i) {
        // The black line is stored as YUYV whatever the source order, so its split must use Yuyv;
        // with TwoVuy, luma and chroma would change places.
        if (lines[i] != nullptr)
            SplitPixels(lines[i], order, byteMask, ws.pucLumaBlock + 16 * i, ws.pucChromaBlock + 16 * i);
        else
            SplitPixels(black, ByteOrder::Yuyv, byteMask, ws.pucLumaBlock + 16 * i, ws.pucChromaBlock + 16 * i);
    }
}

// 32 bytes of YUYV for 16 pixels from a luma row and a chroma row, in the requested order.
inline void JoinPixels(const uint8_t* luma, const uint8_t* chroma, ByteOrder order, __m128i& first, __m128i& second)
{
    __m128i y = Load(luma);
    __m128i c = Load(chroma);
    // Moving the upper 8 bytes down brings Cr beside Cb, and the interleave then yields Cb0 Cr0
    // Cb1 Cr1, the chroma sequence both byte orders share.
    __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
    if (order == ByteOrder::TwoVuy) {
        first = _mm_unpacklo_epi8(cbcr, y);
        second = _mm_unpackhi_epi8(cbcr, y);
    } else {
        first = _mm_unpacklo_epi8(y, cbcr);
        second = _mm_unpackhi_epi8(y, cbcr);
    }
}

// Destination of macroblock line i: one buffer, or the two fields alternately.
inline uint8_t* LineDestination(const SYuvToYuyvWSpace& ws, uint32_t i)
{
    if (ws.pucDstField1 == nullptr)
        return ws.pucDstField0 + static_cast<size_t>(i) * ws.ulDstPitch;
    uint8_t* field = (i & 1) != 0 ? ws.pucDstField1 : ws.pucDstField0;
    return field + static_cast<size_t>(i >> 1) * ws.ulDstPitch;
}

void PackPair(const SYuvToYuyvWSpace& ws, ByteOrder order)
{
    // Each line receives 64 bytes, 32 per macroblock. The second macroblock's blocks start 256
    // bytes (16 rows of 16) after the first's.
    for (uint32_t i = 0; i < ws.ulLines; ++i) {
        uint8_t* out = LineDestination(ws, i);
        for (int mb = 0; mb < 2; ++mb) {
            __m128i first, second;
            JoinPixels(ws.pucLumaBlocks + 256 * mb + 16 * i, ws.pucChromaBlocks + 256 * mb + 16 * i, order, first, second);
            Store(out + 32 * mb, first);
            Store(out + 32 * mb + 16, second);
        }
    }
}

} // namespace

KvResult CYuy2_Yuv422::GetTechnoHandle(unsigned char** handle, EKvcYuvLinearInterpolation)
{
    // The allocation keeps its unaligned address just before the aligned block, for release.
    void* raw = std::malloc(kYuvLinearTechnoHandleBytes + 16 + sizeof(void*));
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* block = static_cast<uint8_t*>(AlignPointer(static_cast<uint8_t*>(raw) + sizeof(void*), 16));
    std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
    for (int i = 0; i < 8; ++i) {
        block[kYuvLinearHandleByteMask + 2 * i] = 0xFF;
        block[kYuvLinearHandleByteMask + 2 * i + 1] = 0x00;
    }
    for (int i = 0; i < 32; ++i)
        block[kYuvLinearHandleBlackLine + i] = (i & 1) != 0 ? 0x80 : 0x10;
    // Two groups of 24 bytes, each 8 black pixels followed by their 8 alpha bytes at 0xFF, fill
    // the block exactly: 48 + 2 x 24 = 96.
    for (int group = 0; group < 2; ++group) {
        uint8_t* line = block + kYuvLinearHandleBlackAlphaLine + 24 * group;
        for (int i = 0; i < 16; ++i)
            line[i] = (i & 1) != 0 ? 0x80 : 0x10;
        std::memset(line + 16, 0xFF, 8);
    }
    *handle = block;
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ReleaseTechnoHandle(unsigned char* handle, EKvcYuvLinearInterpolation)
{
    // The handle itself is not what malloc returned; the address to free is read from the bytes
    // just before it. So only handles from GetTechnoHandle, or null, may be passed.
    if (handle != nullptr) {
        void* raw;
        std::memcpy(&raw, handle - sizeof(void*), sizeof(void*));
        std::free(raw);
    }
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertYuvLinearToYuv(SYuyvToYuvWSpace* ws)
{
    // '2vuy' order is honoured only for a one-buffer source; with a second field the lines are
    // read as YUYV whatever ul2vuyOrder says.
    bool twoVuy = ws->pucSrcField1 == nullptr && ws->ul2vuyOrder == 1;
    Unpack(*ws, twoVuy ? ByteOrder::TwoVuy : ByteOrder::Yuyv);
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertD10YuvLinearToYuv(SYuyvToYuvWSpace* ws)
{
    // Lines above the caller's buffer or past its end come out black rather than being read.
    Unpack(*ws, ByteOrder::Yuyv);
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertYuvAlphaLinearToYuv(SYuyvToYuvWSpace* ws)
{
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    const uint8_t* black = ws->pucTechnoHandle + kYuvLinearHandleBlackAlphaLine;
    const uint8_t* lines[16];
    LocateLines(*ws, lines);
    for (int i = 0; i < 16; ++i) {
        const uint8_t* line = lines[i] != nullptr ? lines[i] : black;
        // In the alpha layout 16 pixels take 48 bytes: YUYV at 0 and 24, alpha at 16 and 40. The
        // two YUYV parts are joined into 32 contiguous bytes, as SplitPixels expects.
        alignas(16) uint8_t pixels[32];
        std::memcpy(pixels, line, 16);
        std::memcpy(pixels + 16, line + 24, 16);
        SplitPixels(pixels, ByteOrder::Yuyv, byteMask, ws->pucLumaBlock + 16 * i, ws->pucChromaBlock + 16 * i);
        std::memcpy(ws->pucAlphaBlock + 16 * i, line + 16, 8);
        std::memcpy(ws->pucAlphaBlock + 16 * i + 8, line + 40, 8);
    }
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertYuvToYuvLinear(SYuvToYuyvWSpace* ws)
{
    bool twoVuy = ws->pucDstField1 == nullptr && ws->ul2vuyOrder == 1;
    PackPair(*ws, twoVuy ? ByteOrder::TwoVuy : ByteOrder::Yuyv);
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertYuvToYuyvField(SYuvToYuyvWSpace* ws)
{
    PackPair(*ws, ByteOrder::Yuyv);
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ConvertYuvToYuvAlphaLinear(SYuvToYuyvWSpace* ws)
{
    // Forgets the phase without writing or moving the destination pointers, so that a new row of
    // macroblocks can begin with nothing held back.
    if (ws->ulLines == 0) {
        ws->ulAlphaPhase = 0;
        return KV_NOERROR;
    }
    // Writes the 32 bytes per line left over after an odd number of pairs. The phase is not
    // checked here, so a flush belongs only where a phase 0 call came last. Example: three pairs
    // write 64 + 128 + 64 = 256 bytes, and the flush completes 3 x 96 = 288.
    if (ws->ulFlushAlpha == 1) {
        for (uint32_t i = 0; i < ws->ulLines; ++i)
            std::memcpy(LineDestination(*ws, i), ws->aucCarry[i], 32);
        ws->pucDstField0 += 32;
        if (ws->pucDstField1 != nullptr)
            ws->pucDstField1 += 32;
        ws->ulAlphaPhase = 0;
        return KV_NOERROR;
    }
    // A pair makes 96 bytes per line, but calls alternately write 64 and 128, so two calls
    // together write 192. The carry is kept per line, so both calls need the same ulLines, at most
    // 16.
    uint32_t advance = ws->ulAlphaPhase == 0 ? 64 : 128;
    for (uint32_t i = 0; i < ws->ulLines; ++i) {
        // 32 pixels in the alpha layout: per 8 pixels, 16 bytes of YUYV then their 8 alpha bytes.
        alignas(16) uint8_t packed[96];
        for (int mb = 0; mb < 2; ++mb) {
            __m128i first, second;
            JoinPixels(ws->pucLumaBlocks + 256 * mb + 16 * i, ws->pucChromaBlocks + 256 * mb + 16 * i,
                       ByteOrder::Yuyv, first, second);
            const uint8_t* alpha = ws->pucAlphaBlocks + 256 * mb + 16 * i;
            Store(packed + 48 * mb, first);
            std::memcpy(packed + 48 * mb + 16, alpha, 8);
            Store(packed + 48 * mb + 24, second);
            std::memcpy(packed + 48 * mb + 40, alpha + 8, 8);
        }
        uint8_t* out = LineDestination(*ws, i);
        if (ws->ulAlphaPhase == 0) {
            std::memcpy(out, packed, 64);
            std::memcpy(ws->aucCarry[i], packed + 64, 32);
        } else {
            std::memcpy(out, ws->aucCarry[i], 32);
            std::memcpy(out + 32, packed, 96);
        }
    }
    // The pointers move only after the loop, since LineDestination computes every line from them.
    // The caller must leave them advanced for the next pair in the row.
    ws->pucDstField0 += advance;
    if (ws->pucDstField1 != nullptr)
        ws->pucDstField1 += advance;
    ws->ulAlphaPhase ^= 1;
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::AllocateWSpace(SYuvToYuyvWSpace** ws)
{
    void* raw = std::malloc(sizeof(SYuvToYuyvWSpace) + 16);
    if (raw == nullptr)
        throw std::bad_alloc();
    // The carry array is declared with 16-byte alignment, hence the 16 spare bytes and the
    // placement new. The raw address is kept inside the object because ReleaseWSpace must free
    // that one, not the aligned pointer.
    auto* aligned = new (AlignPointer(raw, 16)) SYuvToYuyvWSpace{};
    aligned->pRawAllocation = raw;
    aligned->ulAlphaPhase = 0;
    *ws = aligned;
    return KV_NOERROR;
}

KvResult CYuy2_Yuv422::ReleaseWSpace(SYuvToYuyvWSpace* ws)
{
    if (ws != nullptr)
        std::free(ws->pRawAllocation);
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
