// CHuffmanEncode: VLC tables, the constant block, the header writers and profiles, and the intra
// macroblock coder that quantises by the quantiser scale and writes the blocks.
#include "HuffmanEncode.h"

#include "HuffmanEncodeWide.h"
#include "Inline_asm.h"
#include "Mpeg2Bitstream.h"
#include "Mpeg2StandardTables.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace com_velnor_kdt_SDK {


namespace {

// Runs 0 to 62: the longest one lies between the DC coefficient and position 63.
constexpr uint32_t kRuns = 63;
// Levels below this have a ready entry in the code table; larger ones are escaped by NextAcCode.
constexpr uint32_t kFastLevels = 128;

SDcHuffTable MakeDcTable(const SMpeg2VlcCode* sizes)
{
    SDcHuffTable table{};
    for (uint32_t size = 0; size < 12; ++size) {
        // Leaves `size` zero bits below the size code for the difference, so EncodeDc can write
        // both in one go. A 3-bit code for size 3 becomes a 6-bit entry.
        table.aulCode[size] = sizes[size].code << size;
        table.aucLength[size] = static_cast<uint8_t>(sizes[size].length + size);
    }
    return table;
}


// Run 1, level 2, negative gives (128 + 2) * 2 + 1 = 261. Level must stay below kFastLevels and
// sign must be 0 or 1, or the index lands on another pair's entry.
inline uint32_t HuffAmpIndex(uint32_t run, uint32_t level, uint32_t sign) { return (run * kFastLevels + level) * 2 + sign; }

// Escape: 000001, the run in 6 bits and the signed level in 12 bits.
inline uint32_t EscapeCode(uint32_t run, int32_t level)
{
    // The mask turns a negative level into 12-bit two's complement: run 3 with level -5 gives
    // 0x43FFB, 24 bits in all.
    return (kMpeg2IntraEscape.code << 18) | (run << 12) | (static_cast<uint32_t>(level) & 0xFFF);
}

void WriteStartCode(SHuffWsp* w, uint32_t code)
{
    if (w->ulBitCount == 0)
        w->ulAlign = 1;
    CHuffmanEncode::AlignBits(w);
    CHuffmanEncode::WriteBits(w, code, 32);
}

// Units of 400 bit/s, rounded up so the stated rate is not below the real one: 1000001 gives 2501.
inline uint32_t BitRateUnits(uint32_t bitRate) { return static_cast<uint32_t>(std::ceil(bitRate / 400.0)); }

} // namespace

const SDcHuffTable CHuffmanEncode::YDCHuff = MakeDcTable(g_mpeg2LumaDcSizeCodes);
const SDcHuffTable CHuffmanEncode::CDCHuff = MakeDcTable(g_mpeg2ChromaDcSizeCodes);

// Reciprocals that replace the division by the quantiser scale s: a high multiply by the entry
// divides by 65536. The first index is the handle's table scale, the second the quantiser code;
// code 0 is not a valid scale. In the second row the limit makes scales 1 to 3 share the
// multiplier of scale 4.
const uint16_t CHuffmanEncode::usScale[2][32] = {
    // round(65536 / (2 s))
    {0, 32768, 16384, 10923, 8192, 6554, 5461, 4681, 4096, 3277, 2731, 2341, 2048, 1820, 1638, 1489,
     1365, 1170, 1024, 910, 819, 745, 683, 630, 585, 512, 455, 410, 372, 341, 315, 293},
    // min(32768, round(131072 / s))
    {0, 32768, 32768, 32768, 32768, 26214, 21845, 18725, 16384, 13107, 10923, 9362, 8192, 7282, 6554, 5958,
     5461, 4681, 4096, 3641, 3277, 2979, 2731, 2521, 2341, 2048, 1820, 1638, 1489, 1365, 1260, 1170},
};

// First row linear, twice the code; second row the non-linear scale, finer for small codes and
// coarser for large ones.
const uint8_t CHuffmanEncode::ucScaleQuantizer[2][32] = {
    {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 18, 20, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112},
};

CHuffmanEncode::CHuffmanEncode() : m_huffAmp(new uint32_t[kRuns * kFastLevels * 2])
{
    // Clearing must come first, because InitTechnoHandle sets just the rounding, masks, test bytes
    // and kernel level and leaves the other fields as they are.
    std::memset(&m_handle, 0, sizeof(m_handle));
    m_handle.ulTableScale = 0;
    InitTechnoHandle(&m_handle);
    Initialize();
}

CHuffmanEncode::~CHuffmanEncode() = default;

KvResult CHuffmanEncode::Initialize()
{
    // Each entry packs the code length into the top 8 bits and the code into the lower 24. All
    // pairs get their escape form first and the table codes then replace it, so pairs without a
    // short code remain escapes. The order of the two loops matters.
    for (uint32_t run = 0; run < kRuns; ++run) {
        for (uint32_t level = 0; level < kFastLevels; ++level) {
            m_huffAmp[HuffAmpIndex(run, level, 0)] = 24u << 24 | EscapeCode(run, static_cast<int32_t>(level));
            m_huffAmp[HuffAmpIndex(run, level, 1)] = 24u << 24 | EscapeCode(run, -static_cast<int32_t>(level));
        }
    }
    for (const SMpeg2RunLevelCode& entry : g_mpeg2IntraVlcTable) {
        // One more bit for the sign, which follows the code as its lowest bit.
        uint32_t length = entry.vlc.length + 1;
        for (uint32_t sign = 0; sign < 2; ++sign)
            m_huffAmp[HuffAmpIndex(entry.run, entry.level, sign)] = length << 24 | (entry.vlc.code << 1) | sign;
    }
    return KV_NOERROR;
}

KvResult CHuffmanEncode::InitTechnoHandle(CMpeg2HuffEnc_ssei* h)
{
    // The rounding of 4 is half of the 8 that ScaleLevels finally divides by. The AC mask is zero
    // in the first lane alone, which removes the DC coefficient from the first row of levels.
    for (int i = 0; i < 8; ++i) {
        h->ausRounding[i] = 4;
        h->ausRoundMask[i] = 0xFFFF;
        h->ausAcMask[i] = i == 0 ? 0 : 0xFFFF;
    }
    std::memset(h->aucFastTest, 0xFF, sizeof(h->aucFastTest));
    h->level = KernelLevel();
    return KV_NOERROR;
}

// A handle passed in non-null is just initialised again. Otherwise a private one is allocated, or
// the encoder's own m_handle is lent out; with the latter, all users see the masks being reset
// here.
KvResult CHuffmanEncode::GetTechnoHandle(CMpeg2HuffEnc_ssei** handle, EKvcTechnoLocality locality)
{
    if (*handle == nullptr) {
        if (locality == kKvcTechnoLocalityPrivate) {
            // The 16 extra bytes leave room to move the start up to an aligned address; the raw
            // pointer is kept because free needs it.
            void* raw = std::malloc(sizeof(CMpeg2HuffEnc_ssei) + 16);
            if (raw == nullptr)
                throw std::bad_alloc();
            *handle = new (AlignPointer(raw, 16)) CMpeg2HuffEnc_ssei{};
            (*handle)->pAllocation = raw;
        } else {
            *handle = &m_handle;
        }
    }
    return InitTechnoHandle(*handle);
}

KvResult CHuffmanEncode::ReleaseTechnoHandle(CMpeg2HuffEnc_ssei* handle)
{
    // m_handle is a member of the encoder and must not be freed; a null handle is accepted.
    if (handle != nullptr && handle != &m_handle)
        std::free(handle->pAllocation);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::SetTableScale(CMpeg2HuffEnc_ssei* handle, uint32_t tableScale, uint32_t roundFlag)
{
    // Selects the row of usScale, so it has to be 0 or 1.
    handle->ulTableScale = tableScale;
    // Any flag other than 1 masks the rounding away and levels are cut off: 15 becomes 15 >> 3 = 1
    // instead of (15 + 4) >> 3 = 2.
    for (int i = 0; i < 8; ++i)
        handle->ausRoundMask[i] = roundFlag == 1 ? 0xFFFF : 0;
    return KV_NOERROR;
}

KvResult CHuffmanEncode::AllocateWSpace(SMpeg2HuffEncWsp** wsp)
{
    void* raw = std::malloc(sizeof(SMpeg2HuffEncWsp) + 16);
    if (raw == nullptr)
        throw std::bad_alloc();
    auto* w = new (AlignPointer(raw, 16)) SMpeg2HuffEncWsp{};
    w->pAllocation = raw;
    // Borrowed from the encoder, so a workspace must not be used after its encoder is gone.
    w->pulAcTable = m_huffAmp.get();
    // Block order Y0..Y3, Cb, Cr, Cb, Cr, then the four alpha blocks, each with its component's predictor.
    const int predictor[12] = {0, 0, 0, 0, 1, 2, 1, 2, 3, 3, 3, 3};
    // The alpha blocks have a predictor of their own but share the luma DC table. The links point
    // into this same workspace, so a bytewise copy of it would still update the predictors of the
    // original.
    for (int b = 0; b < 12; ++b) {
        w->aBlocks[b].plPredictor = &w->alDcPred[predictor[b]];
        w->aBlocks[b].pTable = predictor[b] == 1 || predictor[b] == 2 ? &CDCHuff : &YDCHuff;
    }
    *wsp = w;
    return KV_NOERROR;
}

KvResult CHuffmanEncode::ReleaseWSpace(SMpeg2HuffEncWsp* wsp)
{
    // Frees the raw block, not the aligned pointer; null is accepted.
    if (wsp != nullptr)
        std::free(wsp->pAllocation);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::DctFastScale(SMpeg2HuffEncWsp* w, uint16_t* coef, uint32_t)
{
    // The DC value must be taken before ScaleLevels runs, which rewrites the block in place and
    // clears this lane. DC is signed here, whereas the other coefficients are magnitudes with
    // their signs held apart.
    int32_t dc = static_cast<int16_t>(coef[0]);
    int32_t magnitude = (dc < 0 ? -dc : dc) + static_cast<int32_t>(w->ulDcRound);
    // Rounding works on the magnitude, so it is symmetric: with a rounding of 4 and a shift of 3,
    // 12 gives 2 and -12 gives -2.
    w->lQuantDc = dc < 0 ? -(magnitude >> w->ulDcShift) : magnitude >> w->ulDcShift;
    ScaleLevels(w, coef, w->pHandle->level);
    return KV_NOERROR;
}

// Turns 64 magnitudes into levels in place and leaves two results in the workspace: a mask with
// bit n set where level n is zero, and ulFast, 0xFF when no level exceeds 127. Both are
// overwritten by the next block.
void CHuffmanEncode::ScaleLevels(SMpeg2HuffEncWsp* w, uint16_t* coef, SimdLevel level)
{
    const CMpeg2HuffEnc_ssei* h = w->pHandle;
    const __m128i rounding = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(h->ausRounding)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(h->ausRoundMask)));
    if (level != SimdLevel::Sse2) {
        // The wide kernels take the rounding, already masked, from plain memory.
        alignas(16) uint16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), rounding);
        bool fast = false;
        const auto scale = level == SimdLevel::Avx512 ? ScaleLevelsAvx512 : ScaleLevelsAvx2;
        w->ullZeroMask = scale(coef, static_cast<uint16_t>(w->ulScaleMultiplier), lanes, h->ausAcMask, &fast);
        w->ulFast = fast ? 0xFF : 0;
        return;
    }
    const __m128i multiplier = _mm_set1_epi16(static_cast<int16_t>(w->ulScaleMultiplier));
    const __m128i acMask = _mm_load_si128(reinterpret_cast<const __m128i*>(h->ausAcMask));
    const __m128i zero = _mm_setzero_si128();
    const __m128i fastLimit = _mm_set1_epi16(127);
    __m128i tooLarge = zero;
    uint64_t zeroMask = 0;
    for (int i = 0; i < 8; i += 2) {
        auto* p = reinterpret_cast<__m128i*>(coef + 8 * i);
        // A coefficient of 800 with multiplier 8192 gives 100 after the high multiply, and (100 +
        // 4) >> 3 = 13.
        __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(p), multiplier), rounding), 3);
        __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_loadu_si128(p + 1), multiplier), rounding), 3);
        // Without this the DC value would appear as an AC level; bit 0 of the zero mask therefore
        // comes out set.
        if (i == 0)
            a = _mm_and_si128(a, acMask);
        _mm_storeu_si128(p, a);
        _mm_storeu_si128(p + 1, b);
        // The signed comparison is valid because the shift by 3 keeps values below 8192.
        tooLarge = _mm_or_si128(tooLarge, _mm_or_si128(_mm_cmpgt_epi16(a, fastLimit), _mm_cmpgt_epi16(b, fastLimit)));
        // Two rows of 16-bit comparisons shrink to 16 bits; with i = 2 they land in bits 16 to 31.
        uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero))));
        zeroMask |= static_cast<uint64_t>(bits) << (8 * i);
    }
    w->ullZeroMask = zeroMask;
    w->ulFast = _mm_movemask_epi8(tooLarge) == 0 ? 0xFF : 0;
}

namespace {

// The most bytes one block can take: a DC code, 63 escapes and end_of_block.
constexpr uint32_t kMaxBlockBytes = (24 + 63 * 24 + 2) / 8 + 1;

// The workspace's writer as it is, for the blocks coded near its end.
struct WordWriter {
    SHuffWsp* w;
    void Put(uint32_t value, uint32_t n) { CHuffmanEncode::WriteBits(w, value, n); }
    void Add(uint32_t value, uint32_t n) { Put(value, n); }
    // Empty, as Add has already handed its bits to WriteBits.
    void Flush() {}
};

// A writer of whole bytes for a macroblock's blocks: it stores its word after every code (or pair of codes, at
// most 48 bits, with Add and Flush) and keeps fewer than 8 bits back, so that a code costs no branch. It stores up to 8 bytes beyond its position, so it takes over the
// workspace's writer only with that room (and the blocks') before the end, and hands the same bits back.
class ByteWriter {
public:
    explicit ByteWriter(const SHuffWsp& w) : m_write(w.pucWrite), m_bits(0), m_count(w.ulBitCount)
    {
        // With nothing pending the shift below would be by 64, which is undefined.
        if (m_count == 0)
            return;
        // The workspace keeps its pending bits at the low end, this writer at the top.
        m_bits = w.ullAccumulator << (64 - m_count);
        // Up to 63 bits may have been taken over; flushing brings them under 8, which leaves room
        // for the 48 bits allowed before the next flush.
        Flush();
    }
    void Put(uint32_t value, uint32_t n)
    {
        Add(value, n);
        Flush();
    }
    void Add(uint32_t value, uint32_t n)
    {
        m_count += n;
        // value must have no bits above its n, since they would be merged into codes already in
        // place.
        m_bits |= static_cast<uint64_t>(value) << (64 - m_count);
    }
    void Flush()
    {
        // Stores big-endian, so the first pending bit comes first in memory. A started byte is
        // stored too and simply written again next time.
        uint64_t word = __builtin_bswap64(m_bits);
        std::memcpy(m_write, &word, 8);
        // Of 45 pending bits, 40 are whole bytes: the pointer moves by 5 and 5 bits stay.
        uint32_t whole = m_count & ~7u;
        m_write += whole / 8;
        m_bits <<= whole; // whole is at most 56: fewer than 8 bits stay, and at most 48 come between flushes
        m_count -= whole;
    }
    // Back to whole words: the bits since the last word boundary are pending again.
    void Return(SHuffWsp* w) const
    {
        // Counts from the start of the buffer to find the 8-byte word being filled. At byte 13
        // with 3 bits pending that is 107 bits: the write pointer goes back to byte 8 with 43 bits
        // pending.
        uint64_t bits = uint64_t(m_write - w->pucStart) * 8 + m_count;
        w->pucWrite = w->pucStart + bits / 64 * 8;
        w->ulBitCount = static_cast<uint32_t>(bits % 64);
        if (w->ulBitCount == 0)
            return;
        uint64_t stored;
        std::memcpy(&stored, w->pucWrite, 8);
        uint32_t storedBits = static_cast<uint32_t>(m_write - w->pucWrite) * 8;
        // Fetches the part of that word which is already in memory, 40 bits in that example, and
        // masks off what was stored beyond it. Zero stored bits are treated apart to avoid a shift
        // by 64.
        uint64_t kept = storedBits == 0 ? 0 : __builtin_bswap64(stored) & (~0ull << (64 - storedBits));
        w->ullAccumulator = (kept | (m_bits >> storedBits)) >> (64 - w->ulBitCount);
    }

private:
    uint8_t* m_write;
    uint64_t m_bits; // pending bits from the top
    uint32_t m_count;
};

template <class Writer>
void EncodeDc(Writer& writer, SMpeg2HuffEncWsp* w, uint32_t block, int32_t quantDc)
{
    const SDcBlockLink& link = w->aBlocks[block];
    // Predictors chain the blocks of a component, so the difference depends on the blocks having
    // been coded in order.
    int32_t difference = quantDc - *link.plPredictor;
    *link.plPredictor = quantDc;
    uint32_t size = SignificantBits(static_cast<uint32_t>(difference < 0 ? -difference : difference));
    // A negative difference is written as difference - 1 + 2^size: -5 has size 3 and gives 2,
    // which the decoder turns back into -5.
    uint32_t bits = difference >= 0 ? static_cast<uint32_t>(difference) : static_cast<uint32_t>(difference - 1 + (1 << size));
    // For size 0 the mask is zero and just the size code goes out.
    bits &= (1u << size) - 1;
    writer.Put(link.pTable->aulCode[size] | bits, link.pTable->aucLength[size]);
}

// The code of the next non-zero level in scan order and its length; the level leaves nonZero.
template <bool kSlow>
inline uint32_t NextAcCode(uint64_t& nonZero, uint32_t& last, const uint32_t* table, const uint16_t* levels,
                           const uint8_t* signs, uint32_t* length)
{
    uint32_t position = static_cast<uint32_t>(__builtin_ctzll(nonZero));
    // Removes the lowest set bit, so repeated calls walk the levels in rising scan order.
    nonZero &= nonZero - 1;
    // From position 3 to position 6 there are two zeros, so the run is 2; `last` starts at 0, the
    // DC position.
    uint32_t run = position - last - 1;
    last = position;
    uint32_t level = levels[position];
    uint32_t sign = signs[position];
    // The check disappears in the fast variant, which is valid just for blocks whose levels all
    // stay below 128; otherwise the table index would run into another pair's entry.
    if (kSlow && level >= kFastLevels) {
        // 2047 is the largest magnitude used, so that either sign fits the 12-bit field and the
        // forbidden -2048 cannot arise.
        int32_t clamped = static_cast<int32_t>(level > 2047 ? 2047 : level);
        *length = 24;
        return EscapeCode(run, sign != 0 ? -clamped : clamped);
    }
    uint32_t entry = table[HuffAmpIndex(run, level, sign)];
    *length = entry >> 24;
    return entry & 0xFFFFFF;
}

// Run-level pairs of the non-zero levels in scan order, two codes to a store, then end_of_block.
template <bool kSlow, class Writer>
void EncodeAc(Writer& writer, const SMpeg2HuffEncWsp* w, const uint16_t* levels, const uint8_t* signs, uint64_t zeroMask)
{
    const uint32_t* table = w->pulAcTable; // read once: the writer's stores could alias the workspace
    // Bit 0 is the DC coefficient, which EncodeDc has written.
    uint64_t nonZero = ~zeroMask & ~1ull;
    uint32_t last = 0, length = 0;
    while (nonZero != 0) {
        uint32_t code = NextAcCode<kSlow>(nonZero, last, table, levels, signs, &length);
        writer.Add(code, length);
        // Two codes of at most 24 bits make 48, the most that may come between two flushes.
        if (nonZero != 0) {
            code = NextAcCode<kSlow>(nonZero, last, table, levels, signs, &length);
            writer.Add(code, length);
        }
        writer.Flush();
    }
    writer.Put(kMpeg2IntraEndOfBlock.code, kMpeg2IntraEndOfBlock.length);
}

template <class Writer>
void EncodeBlocks(Writer& writer, SMpeg2HuffEncWsp* w, uint32_t firstBlock, uint32_t blockCount)
{
    // Every block is scaled before any is coded: the scalings do not wait on each other, while a block's codes wait
    // on its scaling and the end of its code loop is rarely foreseen.
    struct Scaled {
        // Copies of the scaling results, needed because the workspace fields hold just the latest
        // block. Indexed by absolute block number, up to 11 for alpha.
        int32_t quantDc;
        uint64_t zeroMask;
        bool fast;
    } scaled[12];
    for (uint32_t b = firstBlock; b < firstBlock + blockCount; ++b) {
        CHuffmanEncode::DctFastScale(w, w->pusCoef + 64 * b, b);
        scaled[b] = {w->lQuantDc, w->ullZeroMask, w->ulFast == 0xFF};
    }
    Writer local = writer; // a copy whose address never escapes can live in registers
    for (uint32_t b = firstBlock; b < firstBlock + blockCount; ++b) {
        const uint16_t* levels = w->pusCoef + 64 * b;
        const uint8_t* signs = w->pucSign + 64 * b;
        EncodeDc(local, w, b, scaled[b].quantDc);
        if (scaled[b].fast)
            EncodeAc<false>(local, w, levels, signs, scaled[b].zeroMask);
        else
            EncodeAc<true>(local, w, levels, signs, scaled[b].zeroMask);
    }
    // Hands the position and pending bits back; without it the codes just written would be lost to
    // the caller.
    writer = local;
}

} // namespace

// Writes one macroblock: at a slice start the slice header and address increment, then the type,
// dct_type and quantiser code as needed, then the blocks. prevQuant is the caller's record of the
// last code written for this plane, and predictorsToReset has one bit per component, so picture
// and alpha do not disturb each other.
KvResult CHuffmanEncode::EncodeMacroblock(SMpeg2HuffEncWsp* w, uint32_t firstBlock, uint32_t blockCount, uint32_t* prevQuant,
                                          uint32_t predictorsToReset)
{
    uint32_t q = w->ulQuantCode;
    w->ulScaleMultiplier = usScale[w->pHandle->ulTableScale][q];
    w->ulQuantScale = ucScaleQuantizer[1][q];
    w->writer.ulByteOrder = 0;
    SHuffWsp* writer = &w->writer;
    // dct_type is written just when ulFrameDct is 0, and this must agree with the picture header,
    // or a decoder would read one bit too many or too few.
    bool dctTypeBit = w->ulFrameDct == 0;
    if (w->ulSliceStart != 0) {
        for (uint32_t c = 0; c < 4; ++c) {
            if ((predictorsToReset >> c) & 1)
                w->alDcPred[c] = 0;
        }
        if (writer->ulBitCount == 0)
            writer->ulAlign = 1;
        AlignBits(writer);
        WriteBits(writer, w->ulSliceStartCode, 32);
        // Code 12 gives 24, binary 011000: five bits of scale and the zero that ends the slice
        // header.
        WriteBits(writer, q << 1, 6); // quantiser_scale_code, extra_bit_slice 0
        // macroblock_address_increment = column + 1: an escape for every 33 taken off while more than 33 remain.
        uint32_t rest = w->ulColumn;
        // Column 70 takes two escapes and leaves 4, whose table entry stands for increment 5: 66 +
        // 5 = 71, the column plus one.
        while (rest >= 33) {
            WriteBits(writer, kMpeg2MacroblockEscape.code, kMpeg2MacroblockEscape.length);
            rest -= 33;
        }
        const SMpeg2VlcCode& increment = g_mpeg2AddressIncrementCodes[rest];
        WriteBits(writer, increment.code, increment.length);
        // The plain intra type is enough, since the slice header has just carried the quantiser
        // code.
        WriteBits(writer, kMpeg2MacroblockTypeIntra.code, kMpeg2MacroblockTypeIntra.length);
        if (dctTypeBit)
            WriteBits(writer, w->ulDctType, 1);
        *prevQuant = q;
    } else {
        if (writer->ulBitCount == 0)
            writer->ulAlign = 0;
        if (q == *prevQuant) {
            // Increment 1 and type 1 in a single write, followed by dct_type if present: 11 or
            // 11d.
            WriteBits(writer, dctTypeBit ? (0x6 | w->ulDctType) : 0x3, dctTypeBit ? 3 : 2);
        } else {
            // Increment 1, type 01, dct_type if present and the new 5-bit code. With code 12 and
            // dct_type 1 the nine bits are 101101100.
            WriteBits(writer, dctTypeBit ? (0xA | w->ulDctType) << 5 | q : 0x5 << 5 | q, dctTypeBit ? 9 : 8);
            *prevQuant = q;
        }
    }
    // Eight blocks need 8 * 193 + 16 = 1560 free bytes for the byte writer, which stores without
    // checking the end. Closer to the end the slower word writer takes over and produces the same
    // bits.
    if (static_cast<size_t>(writer->pucEnd - writer->pucWrite) >= size_t(blockCount) * kMaxBlockBytes + 16) {
        ByteWriter bytes(*writer);
        EncodeBlocks(bytes, w, firstBlock, blockCount);
        bytes.Return(writer);
    } else {
        WordWriter words{writer};
        EncodeBlocks(words, w, firstBlock, blockCount);
    }
    // Clears stale bits above the pending ones. With no bits pending the accumulator becomes zero
    // without a shift by 64.
    if (writer->ulBitCount < 64)
        writer->ullAccumulator &= writer->ulBitCount == 0 ? 0 : ~0ull >> (64 - writer->ulBitCount);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2HuffEncoding(SMpeg2HuffEncWsp* w)
{
    // Blocks 0 to 7 with the picture's quantiser record; mask 0x7 resets Y, Cb and Cr.
    return EncodeMacroblock(w, 0, 8, &w->ulPrevQuantCode, 0x7);
}

KvResult CHuffmanEncode::Mpeg2AlphaHuffEncoding(SMpeg2HuffEncWsp* w)
{
    // The alpha slice marker is the slice start code moved into 0x201..; the picture's code stays for the next call.
    uint32_t pictureCode = w->ulSliceStartCode;
    w->ulSliceStartCode = pictureCode + kMpeg2AlphaMarkerOffset;
    // Blocks 8 to 11 with alpha's own quantiser record; mask 0x8 resets its predictor alone.
    KvResult result = EncodeMacroblock(w, 8, 4, &w->ulPrevAlphaQuantCode, 0x8);
    w->ulSliceStartCode = pictureCode;
    return result;
}

// ---- Header writers ----

KvResult CHuffmanEncode::Mpeg2SeqHeader(const SMpeg2SeqHeader* h, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2SequenceHeaderCode);
    // Just the low 12 bits fit here; Mpeg2SeqExtension writes the upper two. A width of 5000
    // becomes 904 here and 1 there, so both structures need the same size.
    WriteBits(w, h->horizontalSize & 0xFFF, 12);
    WriteBits(w, h->verticalSize & 0xFFF, 12);
    WriteBits(w, h->aspectRatio & 0xF, 4);
    WriteBits(w, h->frameRateCode & 0xF, 4);
    // The low 18 bits of the rate; the extension carries the next 12.
    WriteBits(w, BitRateUnits(h->bitRate) & 0x3FFFF, 18);
    WriteBits(w, 1, 1);
    WriteBits(w, h->vbvBufferSize & 0x3FF, 10);
    WriteBits(w, h->constrainedParameters & 1, 1);
    const uint8_t* matrices[2] = {h->intraMatrix, h->nonIntraMatrix};
    uint32_t loads[2] = {h->loadIntraMatrix, h->loadNonIntraMatrix};
    for (int m = 0; m < 2; ++m) {
        WriteBits(w, loads[m] & 1, 1);
        // Without the load flag no weights follow, and the matrix pointer is not read.
        if ((loads[m] & 1) == 0)
            continue;
        WriteBits(w, 8, 8); // the first weight of an intra matrix is never used
        for (int i = 1; i < 64; ++i) {
            // Weights are held in natural order and sent in zigzag order.
            uint32_t weight = matrices[m][g_mpeg2ZigZagScan[i]];
            // With table scale 1 the weights are held four times as large, so 76 is sent as 19.
            WriteBits(w, (h->tableScale == 1 ? weight >> 2 : weight) & 0xFF, 8);
        }
    }
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2SeqExtension(const SMpeg2SeqExt* e, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2ExtensionStartCode);
    WriteBits(w, kMpeg2SequenceExtensionId, 4);
    WriteBits(w, 1, 1); // escape bit of profile_and_level_indication
    WriteBits(w, e->profile & 7, 3);
    WriteBits(w, e->level & 0xF, 4);
    WriteBits(w, e->progressiveSequence & 1, 1);
    WriteBits(w, e->chromaFormat & 3, 2);
    WriteBits(w, (e->horizontalSize >> 12) & 3, 2);
    WriteBits(w, (e->verticalSize >> 12) & 3, 2);
    // Upper part of the same rounded-up rate, so both headers must be given the same bitRate.
    WriteBits(w, (BitRateUnits(e->bitRate) >> 18) & 0xFFF, 12);
    WriteBits(w, 1, 1);
    WriteBits(w, (e->vbvBufferSize >> 10) & 0xFF, 8);
    WriteBits(w, e->lowDelay & 1, 1);
    WriteBits(w, 0, 2); // frame_rate_extension_n
    WriteBits(w, 0, 5); // frame_rate_extension_d
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2SeqDispExtension(const SMpeg2SeqDispExt* d, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2ExtensionStartCode);
    WriteBits(w, kMpeg2SequenceDisplayExtensionId, 4);
    WriteBits(w, d->videoFormat & 7, 3);
    WriteBits(w, d->colourDescription & 1, 1);
    // The three colour bytes exist in the stream just when the flag is set.
    if ((d->colourDescription & 1) != 0) {
        WriteBits(w, d->colourPrimaries & 0xFF, 8);
        WriteBits(w, d->transferCharacteristics & 0xFF, 8);
        WriteBits(w, d->matrixCoefficients & 0xFF, 8);
    }
    WriteBits(w, d->displayHorizontalSize & 0x3FFF, 14);
    WriteBits(w, 1, 1);
    WriteBits(w, d->displayVerticalSize & 0x3FFF, 14);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2GopHeader(const SMpeg2GopHeader* g, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2GroupStartCode);
    // Packs 5 bits of hours, 6 of minutes, a marker bit, 6 of seconds and 6 of pictures; the top
    // bit of the 25, drop_frame_flag, stays 0.
    uint32_t timeCode = (g->hours & 0x1F) << 19 | (g->minutes & 0x3F) << 13 | 1u << 12 | (g->seconds & 0x3F) << 6 | (g->pictures & 0x3F);
    WriteBits(w, timeCode, 25);
    WriteBits(w, g->closedGop & 1, 1);
    WriteBits(w, 0, 1); // broken_link
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2PicHeader(const SMpeg2PicHeader* p, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2PictureStartCode);
    WriteBits(w, p->temporalReference & 0x3FF, 10);
    WriteBits(w, p->pictureCodingType & 7, 3);
    WriteBits(w, p->vbvDelay & 0xFFFF, 16);
    if (p->pictureCodingType != 1)
        WriteBits(w, 0x7, 4); // full_pel_forward_vector 0, forward_f_code 7
    WriteBits(w, 0, 1);       // extra_bit_picture
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2PicCodExtension(const SMpeg2PicCodExt* e, SHuffWsp* w)
{
    WriteStartCode(w, kMpeg2ExtensionStartCode);
    WriteBits(w, kMpeg2PictureCodingExtensionId, 4);
    WriteBits(w, e->fCode[0][0] & 0xF, 4);
    WriteBits(w, e->fCode[0][1] & 0xF, 4);
    WriteBits(w, e->fCode[1][0] & 0xF, 4);
    WriteBits(w, e->fCode[1][1] & 0xF, 4);
    WriteBits(w, e->intraDcPrecision & 3, 2);
    WriteBits(w, e->pictureStructure & 3, 2);
    // top_field_first has a meaning in frame pictures (structure 3); for field pictures it is sent
    // as 0.
    WriteBits(w, e->pictureStructure == 3 ? e->topFieldFirst & 1 : 0, 1);
    WriteBits(w, e->framePredFrameDct & 1, 1);
    WriteBits(w, 0, 1); // concealment_motion_vectors
    WriteBits(w, e->qScaleType & 1, 1);
    WriteBits(w, e->intraVlcFormat & 1, 1);
    WriteBits(w, e->alternateScan & 1, 1);
    WriteBits(w, e->repeatFirstField & 1, 1);
    WriteBits(w, e->chroma420Type & 1, 1);
    WriteBits(w, e->progressiveFrame & 1, 1);
    WriteBits(w, 0, 1); // composite_display_flag
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2UserData(SMpeg2UserData* u, SHuffWsp* w)
{
    if (w->ulBitCount == 0)
        w->ulAlign = 1;
    AlignDWord(w);
    // Where the payload will begin: whole words written, pending bytes, then 4 bytes of start code
    // and 4 of identifier. At byte 96 with 32 bits pending this is 96 + 4 + 8 = 108. It must be
    // computed before the writes below move the position.
    u->payloadOffset = static_cast<uint32_t>(w->pucWrite - w->pucStart) + w->ulBitCount / 8 + 8;
    WriteBits(w, kMpeg2UserDataStartCode, 32);
    WriteBits(w, u->identifier, 32);
    // With fill set, filler bytes reserve the space and payload is not touched; otherwise the
    // payload pointer itself advances and ends up behind the data.
    for (uint32_t i = 0; i < u->payloadLength; ++i)
        WriteBits(w, u->fill != 0 ? kIndexFillByte : *u->payload++, 8);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::Mpeg2SetProfile(SMpeg2SeqHeader* seqHeader, SMpeg2SeqExt* seqExt, SMpeg2SeqDispExt* dispExt,
                                         SMpeg2GopHeader* gop, SMpeg2PicHeader* picHeader, SMpeg2PicCodExt* picCodExt,
                                         SMpeg2UserData* sliceIndex, EKvcResolution resolution, EKvPolarity polarity,
                                         EKvAspectRatio aspect, uint32_t* alphaIndexLength)
{
    const SMpeg2ResolutionLayout* layout = Mpeg2ResolutionLayout(resolution);
    // Used for the buffer size below when the resolution has no layout. In that case the sizes,
    // profile, level and index lengths keep the values the caller gave them.
    uint32_t level = 5;
    if (layout != nullptr) {
        seqHeader->horizontalSize = seqExt->horizontalSize = dispExt->displayHorizontalSize = layout->width;
        seqHeader->verticalSize = seqExt->verticalSize = dispExt->displayVerticalSize = layout->height;
        // The default settings take the layout's own ratio; other values are shifted by one to
        // give the header code.
        seqHeader->aspectRatio = (aspect == kKvAspectRatioDefault || aspect == kKvAspectRatioDefaultToo) ? layout->defaultAspect : aspect + 1;
        level = layout->profileLevel == kProfileLevel422High ? 2 : 5;
        seqExt->profile = 0;
        seqExt->level = level;
        sliceIndex->payloadLength = SliceIndexPayloadBytes(layout->rows);
        *alphaIndexLength = AlphaIndexPayloadBytes(layout->rows);
    }
    seqExt->chromaFormat = 2;
    seqExt->progressiveSequence = 0;

    gop->hours = gop->minutes = gop->seconds = gop->pictures = 0;
    gop->closedGop = 1;

    // 15 marks a motion vector range as unused, as intra pictures have no vectors.
    picCodExt->fCode[0][0] = picCodExt->fCode[0][1] = picCodExt->fCode[1][0] = picCodExt->fCode[1][1] = 15;
    picCodExt->pictureStructure = 3;
    picCodExt->topFieldFirst = 1;
    // With 0 in a frame picture, every macroblock carries a dct_type bit; the workspace's
    // ulFrameDct has to match.
    picCodExt->framePredFrameDct = 0;
    picCodExt->qScaleType = 1;
    // Must stay 1, as the AC codes and end_of_block written here come from the intra VLC table.
    picCodExt->intraVlcFormat = 1;
    picCodExt->repeatFirstField = 0;
    picCodExt->chroma420Type = 0;
    picCodExt->progressiveFrame = 0;
    picCodExt->concealmentMotionVectors = 0;

    seqHeader->constrainedParameters = 0;
    seqHeader->loadIntraMatrix = 0;
    seqHeader->loadNonIntraMatrix = 0;
    // Converts the caller's index in place into the header code, so a second call with the same
    // header would convert an already converted value. An index out of range gives 0.
    seqHeader->frameRateCode = seqHeader->frameRateCode < kFrameRateCodeCount ? EKvFrameRateConv[seqHeader->frameRateCode] : 0;
    seqHeader->vbvBufferSize = seqExt->vbvBufferSize = level == 2 ? kVbvSizeHighLevel : kVbvSizeMainLevel;
    seqExt->lowDelay = 1;

    dispExt->colourDescription = 1;
    dispExt->videoFormat = 0;
    // Value 1 in all three fields means BT.709 colour.
    dispExt->colourPrimaries = dispExt->transferCharacteristics = dispExt->matrixCoefficients = 1;

    picHeader->pictureCodingType = 1;
    picHeader->temporalReference = 0;
    // Looked up by the converted frame rate code, so it has to follow the conversion above.
    picHeader->vbvDelay = EKvVBVDelay[seqHeader->frameRateCode < kFrameRateCodeCount ? seqHeader->frameRateCode : 0];

    // Overrides the interlaced defaults set above and so must come after them; with
    // framePredFrameDct at 1 the dct_type bit is no longer coded.
    if (polarity == kKvPolarityProgressiveFrame) {
        picCodExt->framePredFrameDct = 1;
        picCodExt->progressiveFrame = 1;
        seqExt->progressiveSequence = 1;
    }
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
