// Reading side of the MPEG-2 intra bitstream: start-code scans, header parsers and the intra macroblock decoder.
#include "HuffmanDecode.h"

#include <cstring>

#include "HuffmanDecodeTables.h"
#include "Mpeg2Bitstream.h"
#include "Mpeg2StandardTables.h"

namespace com_velnor_kdt_SDK {


namespace {

// ---------------------------------------------------------------- header part

void ReadMatrix(SMpeg2HeaderReader* reader, uint8_t* matrix)
{
    // The stream lists the weights in zigzag order and the scan table puts them into natural
    // order.
    for (int i = 0; i < 64; ++i) {
        const auto value = static_cast<uint8_t>(CHuffmanDecode::GetBits(reader, 8));
        // A null matrix still costs 64 bytes of input, so the reader ends up behind the weights
        // whether or not they are wanted.
        if (matrix)
            matrix[g_mpeg2ZigZagScan[i]] = value;
    }
}

// ---------------------------------------------------------------- macroblock layer

// The row's bits, kept in registers while a macroblock is decoded.
struct BitWindow {
    const uint8_t* base;
    size_t size;
    // Bytes accounted for in `count`; in the slow path it runs on past `size`, which is how
    // Overrun notices a read beyond the row.
    size_t pos;
    uint64_t window;
    // Valid bits at the top of `window`. The bits already consumed are pos * 8 - count.
    int count;

    // At least 56 bits in the window afterwards. Bytes beyond `pos` may already sit in the window below its
    // valid bits; loading them again at the same place is harmless.
    void Refill()
    {
        // Fast path, taken while eight bytes remain. With count = 20 the new bytes go in below the
        // 20 valid bits, pos advances by (63 - 20) >> 3 = 5 bytes and count becomes 20 | 56 = 60,
        // which is 20 + 40.
        if (pos + 8 <= size) {
            uint64_t v;
            std::memcpy(&v, base + pos, 8);
            window |= __builtin_bswap64(v) >> count;
            pos += static_cast<size_t>((63 - count) >> 3);
            count |= 56;
            return;
        }
        // Near the end of the row, bytes are added singly and zeros stand in for those past it.
        // Here count can reach 64, a shift the fast path could not take, but pos only grows, so
        // the fast path is not entered again in this row.
        while (count <= 56) {
            const uint64_t byte = pos < size ? base[pos] : 0;
            window |= byte << (56 - count);
            ++pos;
            count += 8;
        }
    }
    // n must be 1 to 32: a shift by 64 is undefined and the result has 32 bits. Callers test for a
    // zero length first.
    uint32_t Peek(int n) const { return static_cast<uint32_t>(window >> (64 - n)); }
    void Skip(int n)
    {
        window <<= n;
        count -= n;
    }
    uint32_t Get(int n)
    {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    // Compares the bits consumed with the bits present, arranged as a sum so that nothing wraps.
    // With size 10 and pos 12, count 16 is exactly the end (96 against 96), while count 8 is one
    // byte too far (96 against 88).
    bool Overrun() const { return pos * 8 > size * 8 + static_cast<size_t>(count); }
};

// macroblock_address_increment of a slice's first macroblock, escapes included; 0 for an invalid code.
uint32_t ReadAddressIncrement(BitWindow& b, const SMpeg2DecodeTables& t)
{
    uint32_t increment = 0;
    // Up to four escapes may precede the final code, each worth 33: two escapes and a code for 4
    // give 70. A fifth escape in a row leaves the loop and counts as invalid.
    for (int escapes = 0; escapes <= 4; ++escapes) {
        b.Refill();
        const SMbaEntry e = t.mba[b.Peek(kMbaBits)];
        if (e.increment == 0)
            return 0;
        b.Skip(e.length);
        if (e.increment != kMbaEscape)
            return increment + e.increment;
        increment += 33;
    }
    return 0;
}

// A slice (or alpha slice) begins at the next byte boundary when only zero bits lead to its 00 00 0x prefix.
bool AtSliceStart(BitWindow& b, uint32_t prefix)
{
    // Whole bytes are loaded, so count modulo 8 is the number of bits left in the current byte: 61
    // valid bits mean 5 bits to the boundary.
    const int pad = b.count & 7;
    if (pad != 0 && b.Peek(pad) != 0)
        return false;
    // Looks at the 24 bits after the padding without consuming anything, because on a false result
    // the same bits must still be read as a macroblock.
    const auto aligned = static_cast<uint32_t>((b.window << pad) >> 40);
    if (aligned != 0 && aligned != prefix)
        return false;
    b.Skip(pad);
    // Zero bytes may stuff the gap before the start code.
    while (b.Peek(24) == 0 && !b.Overrun()) {
        // One byte at a time, as the prefix may start at any byte. Past the row the input is
        // endless zeros, so the Overrun test is what ends this loop.
        b.Skip(8);
        b.Refill();
    }
    // If stuffing was skipped and no prefix follows, the next bit is zero, so ReadMacroblockHeader
    // fails on its increment bit rather than decoding from the moved position.
    return b.Peek(24) == prefix;
}

bool ReadSliceHeader(BitWindow& b, SMpeg2HuffDecWsp* ws, const SMpeg2DecodeTables& t)
{
    b.Skip(24);
    // Ties the slice to the row given to BeginRow; a slice that belongs to another row is refused.
    if (b.Get(8) != ws->rowByte)
        return false;
    // Stays in the workspace and applies to the following macroblocks until one of them, or a new
    // slice, brings another code.
    ws->quantiserScaleCode = b.Get(5);
    if (b.Get(1)) {
        // intra_slice_flag: intra_slice, 7 reserved bits, then any extra_information_slice bytes.
        b.Skip(8);
        // Padding of up to 7 bits, the 24-bit prefix, 8 + 5 + 1 bits and these 8 add up to 53 of
        // the 56 bits a refill promises, so more are needed before going on.
        b.Refill();
        while (b.Get(1)) {
            b.Skip(8);
            b.Refill();
            if (b.Overrun())
                return false;
        }
    }
    // The slice must continue the row where the previous one stopped: no gaps, no skipped macroblocks.
    if (ReadAddressIncrement(b, t) != ws->macroblockCount + 1)
        return false;
    // DC differences start afresh in each slice, so a row split into several slices resets its
    // predictors at each of them.
    ws->dcPredictor[0] = ws->dcPredictor[1] = ws->dcPredictor[2] = 0;
    return true;
}

// Takes everything ahead of the first block: an optional slice header, the address increment, the
// macroblock type, dct_type and an optional quantiser code. At a slice start ReadSliceHeader has
// already consumed the increment; elsewhere it must be the single bit 1, meaning the next
// macroblock.
bool ReadMacroblockHeader(BitWindow& b, SMpeg2HuffDecWsp* ws, const SMpeg2DecodeTables& t)
{
    b.Refill();
    if (AtSliceStart(b, ws->slicePrefix)) {
        if (!ReadSliceHeader(b, ws, t))
            return false;
        b.Refill();
    } else if (ws->macroblockCount == 0 || b.Get(1) != 1) {
        // A row begins with a slice; inside a slice every macroblock follows the previous one.
        return false;
    }
    bool quant = false;
    // Type 1 is plain intra, 01 is intra with a new quantiser code, and 00 begins the types that
    // are refused.
    if (b.Get(1) == 0) {
        if (b.Get(1) == 0)
            return false; // not an intra macroblock_type
        quant = true;
    }
    // When the picture does not code dct_type no bit may be taken here, or the rest of the
    // macroblock would be read one bit off.
    ws->dctType = ws->dctTypePresent ? b.Get(1) : 0;
    if (quant)
        ws->quantiserScaleCode = b.Get(5);
    // Code 0 is forbidden, and this one test covers a code from the slice as well as one from the
    // macroblock.
    if (ws->quantiserScaleCode == 0)
        return false;
    ws->quantScale = t.scaleQuantizer[ws->qScaleType][ws->quantiserScaleCode];
    return true;
}

// Decodes one block into `coef`, which must be zero on entry because only the DC and the coded
// positions are written. On false the block may be half filled and the predictor already moved,
// which is why the caller then gives up the row.
template <bool Chroma>
bool DecodeBlock(BitWindow& b, const SMpeg2HuffDecWsp* ws, const SMpeg2DecodeTables& t, int16_t* coef,
                 int32_t& predictor, uint8_t& selector)
{
    // The DC part takes at most 10 + 11 = 21 of the 56 bits, so at least 35 remain for the first
    // AC code.
    b.Refill();
    const SDcSizeEntry dc = Chroma ? t.dcChroma[b.Peek(kDcChromaBits)] : t.dcLuma[b.Peek(kDcLumaBits)];
    b.Skip(dc.length);
    // Size 0 means no change from the predictor and has no further bits; Get(0) would shift by 64.
    if (dc.size != 0) {
        const auto bits = static_cast<int32_t>(b.Get(dc.size));
        const int32_t half = 1 << (dc.size - 1);
        // The lower half of the range stands for negative differences. With size 3, bits 5 give +5
        // and bits 2 give 2 - 7 = -5.
        predictor += bits < half ? bits - (2 * half - 1) : bits;
    }
    // The predictor itself stays unshifted for the next block; the shift is done unsigned so that
    // negative values are well defined.
    coef[0] = static_cast<int16_t>(static_cast<uint32_t>(predictor) << ws->dcShift);

    // One bit per natural position. The DC bit is set from the start, so the count of leading
    // zeros below never sees zero.
    uint64_t nonZero = 1;
    uint32_t index = 0;
    for (;;) {
        // 32 bits cover the longest code, 6 + 11 = 17 bits with its sign, and the 24-bit escape.
        if (b.count < 32)
            b.Refill();
        SAcEntry e = t.acFirst[b.Peek(kAcFirstBits)];
        int32_t level = e.level;
        // Markers lie above the largest run, 63, so one comparison sends ordinary short codes
        // straight past the special cases.
        if (e.run >= kAcEndOfBlock) {
            if (e.run == kAcLongCode) {
                // Nothing has been skipped yet: the index is taken from below the six zero bits,
                // and the length in the second table counts those six too.
                e = t.acSecond[(b.window >> (64 - kAcLongPrefix - kAcSecondBits)) & ((1u << kAcSecondBits) - 1)];
                level = e.level;
            }
            if (e.run == kAcEndOfBlock) {
                b.Skip(e.length);
                break;
            }
            if (e.run == kAcInvalid)
                return false;
            if (e.run == kAcEscape) {
                // The 24 bits are the 6-bit escape code, 6 bits of run and 12 bits of signed
                // level. The shift pair extends the sign: 0xFFB becomes -5.
                const uint32_t v = b.Get(24);
                e.run = static_cast<uint8_t>((v >> 12) & 63);
                level = static_cast<int32_t>(v << 20) >> 20;
                if ((level & 2047) == 0)
                    return false; // levels 0 and -2048 are forbidden
            } else {
                b.Skip(e.length);
            }
        } else {
            b.Skip(e.length);
        }
        // The run counts the zeros in between, so from index 0 a run of 2 leads to index 3. The
        // check must come before the scan lookup, as a bad stream can push the index past 63.
        index += e.run + 1u;
        if (index > 63)
            return false;
        const auto s = ws->scan[index];
        // Applies the transform's pre-scale only; the quantiser scale is left in ws->quantScale.
        coef[s.position] = static_cast<int16_t>(static_cast<uint32_t>(level) << s.shift);
        nonZero |= uint64_t{1} << s.position;
    }
    // The inverse transform's kernel: DC only; else the last non-empty row, +8 when columns 4..7 are empty.
    if (nonZero == 1) {
        selector = 1;
    } else {
        // If the highest position is 42, the last row is 42 >> 3 = 5 and the selector is 7, or 15
        // when the right half is empty. This branch yields values 2 to 17.
        const int lastRow = (63 - __builtin_clzll(nonZero)) >> 3;
        selector = static_cast<uint8_t>(2 + lastRow + ((nonZero & 0xF0F0F0F0F0F0F0F0ull) ? 0 : 8));
    }
    return true;
}

// Works on a local copy of the reading state and stores it back even after a failure. An error
// sticks until BeginRow, and the macroblock count grows only on success, which the address check
// of the next slice relies on. The caller must have pointed ws->selector at an entry for each
// block.
bool DecodeMacroblock(SMpeg2HuffDecWsp* ws, bool alpha)
{
    if (ws->error)
        return false;
    const SMpeg2DecodeTables& t = Mpeg2DecodeTables();
    BitWindow b{ws->rowBase, ws->rowSize, ws->position, ws->window, ws->bitCount};
    bool ok = ReadMacroblockHeader(b, ws, t);
    for (int block = 0; ok && block < 4; ++block)
        ok = DecodeBlock<false>(b, ws, t, ws->coefficients[block], ws->dcPredictor[0], ws->selector[block]);
    // Chroma blocks alternate: 4 and 6 use predictor 1, 5 and 7 use predictor 2.
    for (int block = 4; ok && !alpha && block < 8; ++block)
        ok = DecodeBlock<true>(b, ws, t, ws->coefficients[block], ws->dcPredictor[(block & 1) ? 2 : 1],
                               ws->selector[block]);
    // One check per macroblock is enough, since reads past the row deliver zeros instead of
    // touching memory there.
    ok = ok && !b.Overrun();
    ws->position = b.pos;
    ws->window = b.window;
    ws->bitCount = b.count;
    if (!ok)
        ws->error = true;
    else
        ++ws->macroblockCount;
    return ok;
}

} // namespace

// ---------------------------------------------------------------- header part

uint32_t CHuffmanDecode::GetBits(SMpeg2HeaderReader* reader, int n)
{
    // Most significant bit first. For n above 32 only the last 32 bits are returned, but the
    // position still moves by n, so long fields can be skipped in one call.
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++reader->bitPosition) {
        const size_t byte = reader->bitPosition >> 3;
        uint32_t bit = 0;
        if (byte < reader->size)
            bit = (reader->data[byte] >> (7 - (reader->bitPosition & 7))) & 1;
        else
            reader->overrun = true;
        value = value << 1 | bit;
    }
    return value;
}

int CHuffmanDecode::ScanStartCode(const uint8_t* buffer, uint32_t length, uint32_t* offsets, uint32_t* count)
{
    const uint32_t limit = *count;
    uint32_t found = 0;
    uint32_t previous = 0;
    // i stands on the 01 byte, and i + 1 must exist because the code value is read from it. Start
    // codes at 0, 140 and 150 give 0, 140, 10.
    for (uint32_t i = 2; i + 1 < length && found < limit; ++i) {
        if (buffer[i] != 0x01 || buffer[i - 1] != 0 || buffer[i - 2] != 0)
            continue;
        const uint32_t start = i - 2;
        offsets[found++] = start - previous;
        previous = start;
        if (buffer[i + 1] == 0x01)
            break;
    }
    *count = found;
    return 0;
}

int CHuffmanDecode::ScanStartSlice(const uint8_t* buffer, uint32_t length, uint32_t* sizes, uint32_t* count)
{
    const uint32_t limit = *count;
    uint32_t found = 0;
    uint32_t previous = 0;
    for (uint32_t i = 2; i + 1 < length && found < limit; ++i) {
        // Asking for the value found + 1 passes over header start codes and further slices of a
        // row already found.
        if (buffer[i] != 0x01 || buffer[i - 1] != 0 || buffer[i - 2] != 0 || buffer[i + 1] != found + 1)
            continue;
        const uint32_t start = i - 2;
        sizes[found++] = start - previous;
        previous = start;
    }
    *count = found;
    return 0;
}

void CHuffmanDecode::Mpeg2SeqHeader(SMpeg2FrameHeaders* h, SMpeg2HeaderReader* r)
{
    GetBits(r, 32);
    h->haveSequenceHeader = true;
    h->horizontalSize = GetBits(r, 12);
    h->verticalSize = GetBits(r, 12);
    h->aspectRatio = GetBits(r, 4);
    h->frameRateCode = GetBits(r, 4);
    h->bitRate = GetBits(r, 18) * 400;
    GetBits(r, 1 + 10 + 1); // marker, vbv_buffer_size_value, constrained_parameters_flag
    // A new sequence header withdraws an earlier custom matrix; the flag then depends on this
    // header alone.
    h->haveIntraMatrix = false;
    if (GetBits(r, 1)) {
        ReadMatrix(r, h->intraMatrix);
        h->haveIntraMatrix = true;
    }
    // The second matrix is read and dropped.
    if (GetBits(r, 1))
        ReadMatrix(r, nullptr);
}

void CHuffmanDecode::Mpeg2SeqExtension(SMpeg2FrameHeaders* h, SMpeg2HeaderReader* r)
{
    // Start code and the 4-bit extension identifier. The size extensions are stored apart from the
    // sizes, not merged into them.
    GetBits(r, 32 + 4);
    h->haveSequenceExtension = true;
    h->profileAndLevel = GetBits(r, 8);
    h->progressiveSequence = GetBits(r, 1);
    h->chromaFormat = GetBits(r, 2);
    h->horizontalSizeExtension = GetBits(r, 2);
    h->verticalSizeExtension = GetBits(r, 2);
}

void CHuffmanDecode::Mpeg2QuantExtension(SMpeg2FrameHeaders* h, SMpeg2HeaderReader* r)
{
    GetBits(r, 32 + 4);
    // Unlike the sequence header, an extension without an intra matrix leaves the earlier one in
    // force.
    if (GetBits(r, 1)) {
        ReadMatrix(r, h->intraMatrix);
        h->haveIntraMatrix = true;
    }
    for (int other = 0; other < 3; ++other) {
        if (GetBits(r, 1))
            ReadMatrix(r, nullptr);
    }
}

void CHuffmanDecode::Mpeg2PictureHEader(SMpeg2FrameHeaders* h, SMpeg2HeaderReader* r)
{
    // The 10 bits after the start code are temporal_reference, which is not kept.
    GetBits(r, 32 + 10);
    h->havePictureHeader = true;
    h->pictureCodingType = GetBits(r, 3);
}

void CHuffmanDecode::Mpeg2PicCodExtension(SMpeg2FrameHeaders* h, SMpeg2HeaderReader* r)
{
    GetBits(r, 32 + 4 + 16); // start code, identifier, the four f_codes
    h->havePictureCodingExtension = true;
    h->intraDcPrecision = GetBits(r, 2);
    h->pictureStructure = GetBits(r, 2);
    // Fields that are not kept must still be read, as each later one is found by position alone.
    GetBits(r, 1); // top_field_first
    h->framePredFrameDct = GetBits(r, 1);
    h->concealmentMotionVectors = GetBits(r, 1);
    h->qScaleType = GetBits(r, 1);
    h->intraVlcFormat = GetBits(r, 1);
    h->alternateScan = GetBits(r, 1);
    GetBits(r, 2); // repeat_first_field, chroma_420_type
    h->progressiveFrame = GetBits(r, 1);
}

void CHuffmanDecode::Mpeg2UserData(SMpeg2RowIndex* index, SMpeg2HeaderReader* r, uint32_t payloadLength,
                                   uint32_t entryBytes)
{
    GetBits(r, 32 + 32); // start code, identifier
    index->count = 0;
    // An incomplete entry at the end is ignored, and entries beyond the array's capacity are
    // dropped.
    for (uint32_t read = 0; read + entryBytes <= payloadLength && index->count < SMpeg2RowIndex::kMaxEntries;
         read += entryBytes) {
        const uint32_t b0 = GetBits(r, 8);
        const uint32_t b1 = GetBits(r, 8);
        // Entries are little-endian, and the high nibble of a third byte is not part of the size:
        // 34 12 F1 (hex) gives 0x11234.
        const uint32_t b2 = entryBytes == 3 ? GetBits(r, 8) & 0x0F : 0;
        index->entries[index->count++] = b0 | b1 << 8 | b2 << 16;
    }
}

// ---------------------------------------------------------------- macroblock layer

int CHuffmanDecode::AllocateWSpace(SMpeg2HuffDecWsp** workspace)
{
    *workspace = new SMpeg2HuffDecWsp{};
    return 0;
}

int CHuffmanDecode::ReleaseWSpace(SMpeg2HuffDecWsp* workspace)
{
    delete workspace;
    return 0;
}

int CHuffmanDecode::SetScaleTable(SMpeg2HuffDecWsp* ws, const uint8_t* preScale, bool alternateScan,
                                  uint32_t qScaleType)
{
    const uint8_t* scan = alternateScan ? g_mpeg2AlternateScan : g_mpeg2ZigZagScan;
    // Joins position and pre-scale per scan index, so the block decoder needs one lookup per
    // coefficient.
    for (int i = 0; i < 64; ++i)
        ws->scan[i] = {preScale[scan[i]], scan[i]};
    ws->qScaleType = qScaleType & 1;
    return 0;
}

void CHuffmanDecode::SetPicture(SMpeg2HuffDecWsp* ws, const SMpeg2FrameHeaders& headers, const uint8_t* preScale,
                                bool alpha)
{
    SetScaleTable(ws, preScale, headers.alternateScan != 0, headers.qScaleType);
    // Coarser DC precision needs a larger shift: with a pre-scale of 2, precision code 0 gives 5
    // and code 3 gives 2.
    ws->dcShift = preScale[0] + 3u - headers.intraDcPrecision;
    ws->dctTypePresent = headers.pictureStructure == 3 && headers.framePredFrameDct == 0;
    ws->slicePrefix = alpha ? 2 : 1;
}

void CHuffmanDecode::BeginRow(SMpeg2HuffDecWsp* ws, const uint8_t* rowStart, const uint8_t* rowEnd, uint32_t row)
{
    // A macroblock that failed in an earlier row can leave coefficients behind, and the block
    // decoder relies on zeros.
    std::memset(ws->coefficients, 0, sizeof ws->coefficients);
    ws->rowBase = rowStart;
    ws->rowSize = static_cast<size_t>(rowEnd - rowStart);
    ws->position = 0;
    // Must be zero, because Refill merges new bytes in with OR.
    ws->window = 0;
    ws->bitCount = 0;
    ws->rowByte = row + 1;
    ws->macroblockCount = 0;
    ws->dcPredictor[0] = ws->dcPredictor[1] = ws->dcPredictor[2] = 0;
    ws->error = false;
}

bool CHuffmanDecode::Mpeg2Huff_I_Decoding(SMpeg2HuffDecWsp* ws)
{
    return DecodeMacroblock(ws, false);
}

bool CHuffmanDecode::Mpeg2Huff_I_Alpha_Decoding(SMpeg2HuffDecWsp* ws)
{
    return DecodeMacroblock(ws, true);
}

} // namespace com_velnor_kdt_SDK
