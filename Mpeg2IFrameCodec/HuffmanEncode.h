// The encoder side of the bitstream: bit writer and block descriptors, MPEG-2 header writers, the header
// profile of each resolution, and the intra macroblock VLC coder (with the last step of quantisation).
#pragma once

#include "Inline_asm.h"
#include "KvCodecTypes.h"
#include "Mpeg2HeaderRecords.h"

#include <cstdint>
#include <memory>

namespace com_velnor_kdt_SDK {

// dct_dc_size codes shifted left by the size, and the total length (code + size) of each size 0..11.
struct SDcHuffTable {
    uint32_t aulCode[12];
    uint8_t aucLength[12];
};

// Constant block of the macroblock coder.
struct alignas(16) CMpeg2HuffEnc_ssei {
    uint16_t ausRounding[8];  // 4 per lane
    uint16_t ausRoundMask[8]; // all ones: round to nearest; zeros: truncate
    uint8_t aucFastTest[16];  // 0xFF
    uint16_t ausAcMask[8];    // clears coefficient 0
    uint32_t ulTableScale;    // 0 or 1: the row of usScale in use
    SimdLevel level;          // of the kernel that scales the levels: KernelLevel(), or lower on request
    void* pAllocation;        // the unaligned address of a private block; null for the embedded one
};

struct SDcBlockLink {
    int32_t* plPredictor;
    const SDcHuffTable* pTable;
};

// One macroblock position of a segment: where it is written and what it codes.
struct SMpeg2HuffEncWsp {
    SHuffWsp writer;
    uint16_t* pusCoef;          // 64 magnitudes per block (word 0: the signed DC); alpha blocks 512 values on
    uint8_t* pucSign;           // 64 bytes per block (1 = negative); alpha blocks 512 bytes on
    uint32_t ulQuantCode;       // quantiser_scale_code 1..31
    uint32_t ulScaleMultiplier;
    uint32_t ulQuantScale;
    uint32_t ulDctType;         // 0 frame, 1 field
    uint32_t ulSliceStartCode;  // 0x101 + row
    uint32_t ulColumn;
    uint32_t ulSliceStart;      // 1 when the macroblock begins a slice
    uint32_t ulDcRound;         // 2^(6 - intra_dc_precision)
    uint32_t ulDcShift;         // 7 - intra_dc_precision
    uint32_t ulFrameDct;        // 1 when frame_pred_frame_dct is 1 (no dct_type bit)
    const CMpeg2HuffEnc_ssei* pHandle;
    SDcBlockLink aBlocks[12];   // Y0..Y3, Cb, Cr, Cb, Cr, A0..A3
    const uint32_t* pulAcTable; // HuffAmp
    int32_t alDcPred[4];        // Y, Cb, Cr, alpha
    uint64_t ullZeroMask;       // bit i set when level i of the current block is 0
    uint32_t ulFast;            // 0xFF when every level of the current block is at most 127
    uint32_t ulPrevQuantCode;
    uint32_t ulPrevAlphaQuantCode;
    int32_t lQuantDc;
    void* pAllocation;
};

class CHuffmanEncode {
public:
    CHuffmanEncode();
    ~CHuffmanEncode();
    CHuffmanEncode(const CHuffmanEncode&) = delete;
    CHuffmanEncode& operator=(const CHuffmanEncode&) = delete;

    // Bit writer.
    static inline KvResult WriteBits(SHuffWsp* wsp, uint32_t value, uint32_t nbits);
    static KvResult AlignBits(SHuffWsp* wsp);
    static KvResult AlignDWord(SHuffWsp* wsp);
    static KvResult FlushBits(SHuffWsp* wsp);
    static KvResult FlushAndMoveto8Align(SHuffWsp* wsp, SHuffBlock* block);
    static KvResult FlushAndMoveto64Align(SHuffWsp* wsp, SHuffBlock* block);
    static KvResult CopyBits(SHuffWsp* wsp, const SHuffBlock* block);
    static KvResult WriteLittleBits(SHuffWsp* wsp, uint32_t value, uint32_t nbits);
    static KvResult AlignLittleBits(SHuffWsp* wsp);
    static KvResult Mpeg2WriteBits(uint32_t value, uint32_t nbits, SHuffWsp* wsp);
    static KvResult Mpeg2Align(SHuffWsp* wsp);
    // Bits written since the start of the current block.
    static uint32_t BitPosition(const SHuffWsp* wsp);

    // Header writers.
    static KvResult Mpeg2SeqHeader(const SMpeg2SeqHeader* header, SHuffWsp* wsp);
    static KvResult Mpeg2SeqExtension(const SMpeg2SeqExt* extension, SHuffWsp* wsp);
    static KvResult Mpeg2SeqDispExtension(const SMpeg2SeqDispExt* extension, SHuffWsp* wsp);
    static KvResult Mpeg2GopHeader(const SMpeg2GopHeader* gop, SHuffWsp* wsp);
    static KvResult Mpeg2PicHeader(const SMpeg2PicHeader* picture, SHuffWsp* wsp);
    static KvResult Mpeg2PicCodExtension(const SMpeg2PicCodExt* extension, SHuffWsp* wsp);
    static KvResult Mpeg2UserData(SMpeg2UserData* userData, SHuffWsp* wsp);

    static KvResult Mpeg2SetProfile(SMpeg2SeqHeader* seqHeader, SMpeg2SeqExt* seqExt, SMpeg2SeqDispExt* dispExt,
                                    SMpeg2GopHeader* gop, SMpeg2PicHeader* picHeader, SMpeg2PicCodExt* picCodExt,
                                    SMpeg2UserData* sliceIndex, EKvcResolution resolution, EKvPolarity polarity,
                                    EKvAspectRatio aspect, uint32_t* alphaIndexLength);

    KvResult GetTechnoHandle(CMpeg2HuffEnc_ssei** handle, EKvcTechnoLocality locality);
    KvResult ReleaseTechnoHandle(CMpeg2HuffEnc_ssei* handle);
    static KvResult InitTechnoHandle(CMpeg2HuffEnc_ssei* handle);
    static KvResult SetTableScale(CMpeg2HuffEnc_ssei* handle, uint32_t tableScale, uint32_t roundFlag);

    KvResult AllocateWSpace(SMpeg2HuffEncWsp** wsp);
    KvResult ReleaseWSpace(SMpeg2HuffEncWsp* wsp);

    KvResult Mpeg2HuffEncoding(SMpeg2HuffEncWsp* wsp);
    KvResult Mpeg2AlphaHuffEncoding(SMpeg2HuffEncWsp* wsp);
    static KvResult DctFastScale(SMpeg2HuffEncWsp* wsp, uint16_t* coef, uint32_t block);
    // The AC part of DctFastScale through the kernel of a level, each of which gives the same bits.
    static void ScaleLevels(SMpeg2HuffEncWsp* wsp, uint16_t* coef, SimdLevel level);

    KvResult Initialize();

    // The most bytes one macroblock (picture and alpha pieces, with their alignment) can take in a block.
    static constexpr uint32_t kMaxMacroblockBytes = 3 * 1024 + 64;

    static const SDcHuffTable YDCHuff;
    static const SDcHuffTable CDCHuff;
    // Multipliers by table scale and quantiser_scale_code, and the scales themselves (row 1: Table 7-6).
    static const uint16_t usScale[2][32];
    static const uint8_t ucScaleQuantizer[2][32];

private:
    KvResult EncodeMacroblock(SMpeg2HuffEncWsp* wsp, uint32_t firstBlock, uint32_t blockCount, uint32_t* prevQuant,
                              uint32_t predictorsToReset);

    std::unique_ptr<uint32_t[]> m_huffAmp; // [run 0..62][level 0..127][sign]: length << 24 | code
    alignas(16) CMpeg2HuffEnc_ssei m_handle;
};

// Appends the nbits low bits of value, most significant first; whole words go out big-endian, cut at pucEnd.
inline KvResult CHuffmanEncode::WriteBits(SHuffWsp* w, uint32_t value, uint32_t n)
{
    uint32_t c = w->ulBitCount;
    if (c + n < 64) {
        w->ullAccumulator = n == 0 ? w->ullAccumulator : (w->ullAccumulator << n) | value;
        w->ulBitCount = c + n;
        return KV_NOERROR;
    }
    uint32_t e = c + n - 64;
    uint64_t word = __builtin_bswap64((w->ullAccumulator << (n - e)) | (static_cast<uint64_t>(value) >> e));
    uint8_t* p = w->pucWrite;
    if (p + 8 <= w->pucEnd)
        __builtin_memcpy(p, &word, 8);
    else if (p < w->pucEnd)
        __builtin_memcpy(p, &word, static_cast<size_t>(w->pucEnd - p));
    w->pucWrite = p + 8;
    w->ullAccumulator = value;
    w->ulBitCount = e;
    return KV_NOERROR;
}

} // namespace com_velnor_kdt_SDK
