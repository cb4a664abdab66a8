// The bit writer of CHuffmanEncode: whole big-endian 8-byte words, blocks closed at 8-byte boundaries and
// concatenated bit-exactly, and every store kept before the writer's end.
#include "HuffmanEncode.h"

#include <cstring>

namespace com_velnor_kdt_SDK {

namespace {

// Stores one accumulator word; a word that would cross the end is cut there (its bytes beyond are never valid).
inline void StoreWord(SHuffWsp* w, uint64_t word)
{
    uint64_t bytes = w->ulByteOrder == 0 ? __builtin_bswap64(word) : word;
    uint8_t* p = w->pucWrite;
    if (p + 8 <= w->pucEnd)
        std::memcpy(p, &bytes, 8);
    else if (p < w->pucEnd)
        std::memcpy(p, &bytes, static_cast<size_t>(w->pucEnd - p));
}

inline uint64_t LoadWord(const uint8_t* p, uint32_t byteOrder)
{
    uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    return byteOrder == 0 ? __builtin_bswap64(bytes) : bytes;
}

// Appends up to 64 bits, most significant first.
inline void WriteWide(SHuffWsp* w, uint64_t value, uint32_t n)
{
    if (n > 32) {
        CHuffmanEncode::WriteBits(w, static_cast<uint32_t>(value >> 32), n - 32);
        n = 32;
        value &= 0xFFFFFFFFull;
    }
    CHuffmanEncode::WriteBits(w, static_cast<uint32_t>(value), n);
}

// Appends a whole 64-bit word behind the pending bits.
inline void WriteWord(SHuffWsp* w, uint64_t word)
{
    uint32_t c = w->ulBitCount;
    StoreWord(w, c == 0 ? word : (w->ullAccumulator << (64 - c)) | (word >> c));
    w->pucWrite += 8;
    w->ullAccumulator = word;
}

void CloseBlock(SHuffWsp* w, SHuffBlock* block, uint32_t lengthBits)
{
    uint32_t c = w->ulBitCount;
    if (w->ulByteOrder == 1)
        StoreWord(w, w->ullAccumulator); // least significant first: the pending bits already lead
    else
        StoreWord(w, c == 0 ? 0 : w->ullAccumulator << (64 - c));
    block->pucStart = w->pucStart;
    block->ulWord = 0;
    block->ulBits = (lengthBits & kHuffBlockLengthMask) | ((w->ulAlign & 15) << kHuffBlockKindShift) |
                    ((w->ulByteOrder & 15) << kHuffBlockOrderShift);
    w->pucWrite = w->pucStart + ((lengthBits + 63) / 64) * 8;
}

} // namespace

uint32_t CHuffmanEncode::BitPosition(const SHuffWsp* w)
{
    return static_cast<uint32_t>(w->pucWrite - w->pucStart) * 8 + w->ulBitCount;
}

KvResult CHuffmanEncode::Mpeg2WriteBits(uint32_t value, uint32_t nbits, SHuffWsp* wsp) { return WriteBits(wsp, value, nbits); }

KvResult CHuffmanEncode::AlignBits(SHuffWsp* w) { return WriteBits(w, 0, (8 - w->ulBitCount % 8) % 8); }

KvResult CHuffmanEncode::AlignDWord(SHuffWsp* w) { return WriteBits(w, 0, (32 - w->ulBitCount % 32) % 32); }

KvResult CHuffmanEncode::Mpeg2Align(SHuffWsp* w)
{
    if (w->ulBitCount == 0)
        w->ulAlign = 1;
    return AlignBits(w);
}

KvResult CHuffmanEncode::FlushBits(SHuffWsp* w)
{
    uint32_t c = w->ulBitCount;
    if (c == 0)
        return KV_NOERROR;
    StoreWord(w, w->ullAccumulator << (64 - c));
    w->pucWrite += c / 8;
    w->ulBitCount = c % 8;
    return KV_NOERROR;
}

KvResult CHuffmanEncode::FlushAndMoveto8Align(SHuffWsp* w, SHuffBlock* block)
{
    CloseBlock(w, block, static_cast<uint32_t>(w->pucWrite - w->pucStart) * 8 + w->ulBitCount);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::FlushAndMoveto64Align(SHuffWsp* w, SHuffBlock* block)
{
    CloseBlock(w, block, static_cast<uint32_t>(w->pucWrite - w->pucStart) * 8 + 64);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::CopyBits(SHuffWsp* w, const SHuffBlock* block)
{
    uint32_t order = (block->ulBits >> kHuffBlockOrderShift) & 15;
    if (HuffBlockKind(*block) == 1 && w->ulBitCount % 8 != 0) {
        if (order == 1)
            AlignLittleBits(w);
        else
            AlignBits(w);
    }
    uint32_t length = HuffBlockLength(*block);
    const uint8_t* p = block->pucStart;
    if (order == 1) {
        // Least significant bit first: whole bytes of the block, then the bits left over.
        for (uint32_t i = 0; i < length / 8; ++i)
            WriteLittleBits(w, p[i], 8);
        if (length % 8 != 0)
            WriteLittleBits(w, p[length / 8] & ((1u << (length % 8)) - 1), length % 8);
        return KV_NOERROR;
    }
    uint32_t words = length / 64;
    if (w->pucWrite + 8 * size_t(words) <= w->pucEnd) {
        // The usual case, far from the end: whole words merged in registers, no per-store check.
        uint8_t* out = w->pucWrite;
        uint32_t c = w->ulBitCount;
        if (c == 0 && words > 0) {
            std::memcpy(out, p, 8 * size_t(words));
            w->ullAccumulator = LoadWord(p + 8 * size_t(words - 1), 0);
        } else {
            uint64_t accumulator = w->ullAccumulator;
            for (uint32_t i = 0; i < words; ++i) {
                uint64_t word = LoadWord(p + 8 * size_t(i), 0);
                uint64_t merged = __builtin_bswap64((accumulator << (64 - c)) | (word >> c));
                std::memcpy(out + 8 * size_t(i), &merged, 8);
                accumulator = word;
            }
            w->ullAccumulator = accumulator;
        }
        w->pucWrite = out + 8 * size_t(words);
        p += 8 * size_t(words);
    } else {
        for (uint32_t i = 0; i < words; ++i, p += 8)
            WriteWord(w, LoadWord(p, 0));
    }
    uint32_t rest = length % 64;
    if (rest != 0)
        WriteWide(w, LoadWord(p, 0) >> (64 - rest), rest);
    return KV_NOERROR;
}

KvResult CHuffmanEncode::WriteLittleBits(SHuffWsp* w, uint32_t value, uint32_t n)
{
    // The first bit written is the lowest pending bit; full words go out little-endian.
    uint32_t c = w->ulBitCount;
    w->ullAccumulator |= c < 64 ? static_cast<uint64_t>(value) << c : 0;
    if (c + n < 64) {
        w->ulBitCount = c + n;
        return KV_NOERROR;
    }
    StoreWord(w, w->ullAccumulator);
    w->pucWrite += 8;
    uint32_t used = 64 - c;
    w->ullAccumulator = used < 32 ? static_cast<uint64_t>(value) >> used : 0;
    w->ulBitCount = c + n - 64;
    return KV_NOERROR;
}

KvResult CHuffmanEncode::AlignLittleBits(SHuffWsp* w) { return WriteLittleBits(w, 0, (8 - w->ulBitCount % 8) % 8); }

} // namespace com_velnor_kdt_SDK
