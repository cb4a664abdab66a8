// Bit writer, header writers and the intra macroblock coder, checked bit by bit.
#include "EncodeTestSupport.h"
#include "HuffmanEncode.h"
#include "HuffmanEncodeWide.h"
#include "Inline_asm.h"
#include "KernelLevels.h"
#include "Mpeg2Bitstream.h"
#include "Mpeg2StandardTables.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <vector>
#include <string>

using namespace com_velnor_kdt_SDK;
using encode_test::BitReader;

namespace {

// Runs the encoder's writers into plain memory and compares the stored bits with strings of '0'
// and '1' or with fields read back through BitReader. Buffer holds the storage and a writer over
// it; bits still in the writer's accumulator are not in memory, so a test flushes before it reads.
// The macroblock tests go through MacroblockCoder, which owns a workspace, fills its coefficients
// and returns the code of one macroblock as a string. Workspace fields such as the previous
// quantiser code last from one call to the next, and tests either rely on that or set them again.
struct Buffer {
    alignas(16) uint8_t bytes[4096];
    SHuffWsp writer{};
    Buffer(size_t limit = sizeof(bytes))
    {
        // Bytes that are not stored to keep this pattern, which is how NeverStoresAtOrBeyondItsEnd
        // finds a stray store.
        std::memset(bytes, 0xEE, sizeof(bytes));
        writer.pucStart = writer.pucWrite = bytes;
        // A smaller limit only moves the end; the array keeps its 4096 bytes, so a store past the
        // end lands where a test can see it.
        writer.pucEnd = bytes + limit;
    }
    std::string Bits(size_t count) const
    {
        std::string s;
        for (size_t i = 0; i < count; ++i)
            s += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        return s;
    }
};

std::string BitsOf(uint32_t value, uint32_t n)
{
    std::string s;
    // The index is signed so that the loop ends after bit 0. A length of 0 gives an empty string,
    // which the last test uses when it has no high part.
    for (int i = int(n) - 1; i >= 0; --i)
        s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

} // namespace

TEST(BitWriter, WholeWordsAndPendingBits)
{
    Buffer b;
    CHuffmanEncode::WriteBits(&b.writer, 0xDEADBEEF, 32);
    CHuffmanEncode::WriteBits(&b.writer, 0x01234567, 32);
    EXPECT_EQ(b.writer.ulBitCount, 0u);
    EXPECT_EQ(b.writer.pucWrite, b.bytes + 8);
    EXPECT_EQ(b.Bits(64), BitsOf(0xDEADBEEF, 32) + BitsOf(0x01234567, 32));

    Buffer one;
    CHuffmanEncode::WriteBits(&one.writer, 1, 1);
    CHuffmanEncode::FlushBits(&one.writer);
    EXPECT_EQ(one.bytes[0], 0x80);
    // FlushBits stores the pending bits but leaves position and count alone, so writing can go on
    // afterwards.
    EXPECT_EQ(one.writer.pucWrite, one.bytes);
    EXPECT_EQ(one.writer.ulBitCount, 1u);
}

TEST(BitWriter, ClosingBlocksRecordsLengthsAndMovesToTheNextWord)
{
    Buffer b;
    CHuffmanEncode::WriteBits(&b.writer, 0xFFFFFFFF, 32);
    for (int i = 0; i < 3; ++i)
        CHuffmanEncode::WriteBits(&b.writer, 0, 32);
    SHuffBlock block{};
    CHuffmanEncode::FlushAndMoveto64Align(&b.writer, &block);
    // 128 bits already end on a word boundary, yet closing adds a whole 64-bit word: 128 + 64 =
    // 192.
    EXPECT_EQ(HuffBlockLength(block), 192u);

    Buffer c;
    for (int i = 0; i < 4; ++i)
        CHuffmanEncode::WriteBits(&c.writer, 0x5555, 32);
    CHuffmanEncode::WriteBits(&c.writer, 1, 1);
    c.writer.ulAlign = 1;
    CHuffmanEncode::FlushAndMoveto8Align(&c.writer, &block);
    EXPECT_EQ(HuffBlockLength(block), 129u);
    EXPECT_EQ(HuffBlockKind(block), 1u);
    // The length stays at the 129 bits written, but they take 17 bytes and the next block starts
    // at the next multiple of eight, 24.
    EXPECT_EQ(c.writer.pucWrite, c.bytes + 24);
}

TEST(BitWriter, CopyBitsConcatenatesRandomBlocksBitExactly)
{
    std::mt19937 random(11);
    Buffer scratch, out;
    std::string expected;
    for (int piece = 0; piece < 40; ++piece) {
        SHuffWsp& w = scratch.writer;
        // pucStart marks where the block begins, so it moves up to the write position and the
        // accumulator is emptied before each piece.
        w.pucStart = w.pucWrite;
        w.ullAccumulator = 0;
        w.ulBitCount = 0;
        w.ulAlign = piece % 3 == 0 ? 1 : 0;
        std::string bits;
        uint32_t pieces = 1 + random() % 9;
        for (uint32_t i = 0; i < pieces; ++i) {
            uint32_t n = 1 + random() % 32;
            // A shift by 32 would be undefined, so the full-width mask is a case of its own.
            uint32_t v = static_cast<uint32_t>(random()) & (n == 32 ? ~0u : (1u << n) - 1);
            CHuffmanEncode::WriteBits(&w, v, n);
            bits += BitsOf(v, n);
        }
        SHuffBlock block{};
        CHuffmanEncode::FlushAndMoveto8Align(&w, &block);
        // An aligned block starts on a byte boundary of the output: after 13 bits, three zeros
        // come first.
        if (w.ulAlign == 1)
            expected.append((8 - expected.size() % 8) % 8, '0');
        expected += bits;
        CHuffmanEncode::CopyBits(&out.writer, &block);
    }
    SHuffBlock end{};
    CHuffmanEncode::FlushAndMoveto8Align(&out.writer, &end);
    EXPECT_EQ(out.Bits(expected.size()), expected);
}

TEST(BitWriter, CopyOfAnAlignedBlockPadsThePendingBits)
{
    Buffer scratch, out;
    CHuffmanEncode::WriteBits(&scratch.writer, 0xAB, 8);
    scratch.writer.ulAlign = 1;
    SHuffBlock block{};
    CHuffmanEncode::FlushAndMoveto8Align(&scratch.writer, &block);
    CHuffmanEncode::WriteBits(&out.writer, 0x7, 3);
    CHuffmanEncode::CopyBits(&out.writer, &block);
    CHuffmanEncode::FlushBits(&out.writer);
    EXPECT_EQ(out.Bits(16), "1110000010101011");
}

TEST(BitWriter, NeverStoresAtOrBeyondItsEnd)
{
    // 13 is no multiple of four or eight, so the end falls inside a word; 40 bytes are offered,
    // and the closing flush must respect the end too.
    Buffer b(13);
    for (int i = 0; i < 10; ++i)
        CHuffmanEncode::WriteBits(&b.writer, 0xFFFFFFFF, 32);
    SHuffBlock block{};
    CHuffmanEncode::FlushAndMoveto8Align(&b.writer, &block);
    for (size_t i = 13; i < sizeof(b.bytes); ++i)
        ASSERT_EQ(b.bytes[i], 0xEE) << i;
}

TEST(BitWriter, LittleEndianBlocksCopyLeastSignificantBitFirst)
{
    Buffer scratch, out;
    scratch.writer.ulByteOrder = 1;
    CHuffmanEncode::WriteLittleBits(&scratch.writer, 0x3, 2);
    CHuffmanEncode::WriteLittleBits(&scratch.writer, 0x0, 3);
    CHuffmanEncode::WriteLittleBits(&scratch.writer, 0x5, 3);
    SHuffBlock block{};
    CHuffmanEncode::FlushAndMoveto8Align(&scratch.writer, &block);
    EXPECT_EQ(scratch.bytes[0], 0xA3); // 101 000 11
    out.writer.ulByteOrder = 1;
    CHuffmanEncode::CopyBits(&out.writer, &block);
    CHuffmanEncode::FlushAndMoveto8Align(&out.writer, &block);
    EXPECT_EQ(out.bytes[0], 0xA3);
}

TEST(HeaderWriters, SequenceHeaderCarriesTheHighBitRateInItsExtension)
{
    Buffer b;
    SMpeg2SeqHeader header{};
    header.horizontalSize = 1920;
    header.verticalSize = 1080;
    header.aspectRatio = 3;
    header.frameRateCode = 4;
    // The header counts the rate in units of 400: 150000000 / 400 = 375000, which needs 19 bits.
    // The low 18, 112856, go into the header and the remaining 1 into the extension. The buffer
    // size 2880 splits likewise at 10 bits, into 832 and 2 * 1024.
    header.bitRate = 150000000;
    header.vbvBufferSize = 2880;
    header.loadIntraMatrix = 1;
    uint8_t matrix[64];
    for (int i = 0; i < 64; ++i)
        matrix[i] = uint8_t(100 + i);
    header.intraMatrix = matrix;
    CHuffmanEncode::Mpeg2SeqHeader(&header, &b.writer);
    SMpeg2SeqExt extension{};
    extension.level = 2;
    extension.chromaFormat = 2;
    extension.bitRate = 150000000;
    extension.vbvBufferSize = 2880;
    extension.lowDelay = 1;
    CHuffmanEncode::Mpeg2SeqExtension(&extension, &b.writer);
    CHuffmanEncode::FlushBits(&b.writer);

    BitReader r(b.bytes, sizeof(b.bytes));
    EXPECT_EQ(r.Read(32), kMpeg2SequenceHeaderCode);
    EXPECT_EQ(r.Read(12), 1920u);
    EXPECT_EQ(r.Read(12), 1080u);
    EXPECT_EQ(r.Read(4), 3u);
    EXPECT_EQ(r.Read(4), 4u);
    EXPECT_EQ(r.Read(18), 375000u & 0x3FFFF);
    EXPECT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(10), 832u);
    EXPECT_EQ(r.Read(1), 0u);
    EXPECT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(8), 8u); // the first intra weight is always written as 8
    EXPECT_EQ(r.Read(8), matrix[g_mpeg2ZigZagScan[1]]);
    for (int i = 2; i < 64; ++i)
        r.Read(8);
    EXPECT_EQ(r.Read(1), 0u);
    // The header so far is 95 bits, 512 of weights and one flag, 608 in all, already 76 whole
    // bytes; the skip covers other lengths.
    r.Read((8 - r.position() % 8) % 8);
    EXPECT_EQ(r.Read(32), kMpeg2ExtensionStartCode);
    EXPECT_EQ(r.Read(4), 1u);
    EXPECT_EQ(r.Read(8), 0x82u);
    EXPECT_EQ(r.Read(1), 0u);
    EXPECT_EQ(r.Read(2), 2u);
    EXPECT_EQ(r.Read(4), 0u);
    EXPECT_EQ(r.Read(12), 1u); // bit_rate_extension: 375000 >> 18
    EXPECT_EQ(r.Read(1), 1u);
    EXPECT_EQ(r.Read(8), 2u);  // vbv_buffer_size_extension
}

TEST(HeaderWriters, MatrixHeldAtFourTimesItsWeightIsWrittenQuartered)
{
    Buffer b;
    SMpeg2SeqHeader header{};
    header.loadIntraMatrix = 1;
    header.tableScale = 1;
    uint8_t matrix[64];
    std::memset(matrix, 68, 64);
    header.intraMatrix = matrix;
    CHuffmanEncode::Mpeg2SeqHeader(&header, &b.writer);
    BitReader r(b.bytes, sizeof(b.bytes));
    // Read accepts more than 32 bits for skipping: the position moves by all 95 while the value
    // keeps only its last 32.
    r.Read(32 + 12 + 12 + 4 + 4 + 18 + 1 + 10 + 1 + 1);
    EXPECT_EQ(r.Read(8), 8u);
    EXPECT_EQ(r.Read(8), 17u);
}

TEST(HeaderWriters, UserDataStartsAtAFourByteBoundaryWithItsFill)
{
    Buffer b;
    // Nine pending bits force padding to byte 4. Start code and identifier take four bytes each,
    // which puts the payload at byte 12.
    CHuffmanEncode::WriteBits(&b.writer, 1, 9);
    SMpeg2UserData data{};
    data.payloadLength = 94;
    data.fill = 1;
    data.identifier = kUserDataSliceIndex;
    CHuffmanEncode::Mpeg2UserData(&data, &b.writer);
    CHuffmanEncode::FlushBits(&b.writer);
    EXPECT_EQ(data.payloadOffset, 12u);
    EXPECT_EQ(b.bytes[4], 0x00);
    EXPECT_EQ(b.bytes[6], 0x01);
    EXPECT_EQ(b.bytes[7], 0xB2);
    EXPECT_EQ(b.bytes[8], 0x4A);
    for (int i = 0; i < 94; ++i)
        ASSERT_EQ(b.bytes[12 + i], 0x55);
}

TEST(HeaderWriters, ProfilesFollowTheResolutionTable)
{
    struct Row {
        EKvcResolution resolution;
        uint32_t width, height, level, aspect, sliceIndexBytes, alphaIndexBytes;
    };
    const Row rows[] = {
        {kKvcRes720x480, 720, 480, 5, 2, 94, 64},   {kKvcRes720x576, 720, 576, 5, 2, 112, 76},
        {kKvcRes720x512, 720, 512, 5, 2, 100, 68},  {kKvcRes720x608, 720, 608, 5, 2, 118, 80},
        {kKvcRes1280x720, 1280, 720, 2, 3, 139, 94}, {kKvcRes1920x1080, 1920, 1080, 2, 3, 208, 140},
        {kKvcRes480x270, 480, 270, 5, 3, 55, 38},   {kKvcRes320x180, 320, 180, 5, 3, 40, 28},
        {kKvcRes1440x1080, 1440, 1080, 2, 3, 208, 140}, {kKvcRes720x512From480, 720, 512, 5, 2, 100, 68},
    };
    for (const Row& row : rows) {
        // Fresh zeroed structures for each row, so a field that the call leaves unset cannot pass
        // on the previous row's value.
        SMpeg2SeqHeader h{};
        SMpeg2SeqExt e{};
        SMpeg2SeqDispExt d{};
        SMpeg2GopHeader g{};
        SMpeg2PicHeader p{};
        SMpeg2PicCodExt c{};
        SMpeg2UserData s{};
        uint32_t alpha = 0;
        h.frameRateCode = 8;
        CHuffmanEncode::Mpeg2SetProfile(&h, &e, &d, &g, &p, &c, &s, row.resolution, kKvPolarityProgressiveFrame, kKvAspectRatioDefault, &alpha);
        EXPECT_EQ(h.horizontalSize, row.width);
        EXPECT_EQ(d.displayVerticalSize, row.height);
        EXPECT_EQ(e.level, row.level);
        EXPECT_EQ(h.aspectRatio, row.aspect);
        EXPECT_EQ(s.payloadLength, row.sliceIndexBytes);
        EXPECT_EQ(alpha, row.alphaIndexBytes);
        EXPECT_EQ(h.frameRateCode, 7u);
        EXPECT_EQ(p.vbvDelay, 1502u);
        EXPECT_EQ(h.vbvBufferSize, row.level == 2 ? 2880u : 576u);
        EXPECT_EQ(c.framePredFrameDct, 1u);
        EXPECT_EQ(e.progressiveSequence, 1u);
    }
}

namespace {

// A macroblock coder around one workspace: fills its blocks and returns the bits written.
class MacroblockCoder {
public:
    MacroblockCoder()
    {
        encoder.GetTechnoHandle(&handle, kKvcTechnoLocalityShared);
        encoder.AllocateWSpace(&w);
        w->pHandle = handle;
        // The workspace keeps pointers into this object, so the object must stay where it is while
        // the workspace lives.
        w->pusCoef = coef;
        w->pucSign = sign;
        // Rounding 64 and shift 7 divide the DC by 128, so a coefficient of 128 codes as 1.
        w->ulDcRound = 64;
        w->ulDcShift = 7;
        w->ulFrameDct = 1;
        w->ulSliceStartCode = 0x101;
        std::memset(coef, 0, sizeof(coef));
        std::memset(sign, 0, sizeof(sign));
    }
    ~MacroblockCoder()
    {
        // The workspace points at the handle, so it is released first.
        encoder.ReleaseWSpace(w);
        encoder.ReleaseTechnoHandle(handle);
    }
    std::string Code(bool alpha = false)
    {
        alignas(16) static uint8_t out[8192];
        // A new writer makes the result start at bit 0, but the rest of the workspace, predictors
        // and previous quantiser included, carries over.
        w->writer = SHuffWsp{};
        w->writer.pucStart = w->writer.pucWrite = out;
        w->writer.pucEnd = out + sizeof(out);
        if (alpha)
            encoder.Mpeg2AlphaHuffEncoding(w);
        else
            encoder.Mpeg2HuffEncoding(w);
        SHuffBlock block{};
        CHuffmanEncode::FlushAndMoveto8Align(&w->writer, &block);
        std::string bits;
        for (uint32_t i = 0; i < HuffBlockLength(block); ++i)
            bits += ((out[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
        return bits;
    }
    // The same DC in the four luma blocks, so that only the first codes a difference.
    void SetLumaDc(int16_t dc)
    {
        // DC is held as a signed 16-bit value, unlike the AC levels, which are magnitudes with
        // their sign in `sign`.
        for (int b = 0; b < 4; ++b)
            coef[64 * b] = static_cast<uint16_t>(dc);
    }
    // An AC level at scan position `position` of block `b` that quantises to `level` at scale 2 (code 2).
    void SetLevel(int b, int position, int level, bool negative)
    {
        coef[64 * b + position] = static_cast<uint16_t>(32 * level);
        sign[64 * b + position] = negative ? 1 : 0;
    }

    CHuffmanEncode encoder;
    CMpeg2HuffEnc_ssei* handle = nullptr;
    SMpeg2HuffEncWsp* w = nullptr;
    alignas(16) uint16_t coef[12 * 64];
    alignas(16) uint8_t sign[12 * 64];
};

const std::string kEob = "0110";
const std::string kEmptyLuma = "100" + kEob;   // DC size 0, end of block
const std::string kEmptyChroma = "00" + kEob;

std::string EmptyBlocksFrom(int first)
{
    std::string s;
    for (int b = first; b < 8; ++b)
        s += b < 4 ? kEmptyLuma : kEmptyChroma;
    return s;
}

} // namespace

TEST(MacroblockCoder, CodesDcDifferencesAndRunLevelPairs)
{
    struct Case {
        const char* name;
        void (*setup)(MacroblockCoder&);
        std::string firstBlock; // DC and AC of block 0, end of block included
    };
    // DC -128 becomes (128 + 64) >> 7 = 1 with its sign: size 1 is 00 and the value bit 0 means
    // -1. Level 41 has no code for run 0, so it is sent as escape, run 000000 and 41 in 12 bits.
    // Level 130 lies above the fast limit of 127, and position 63 right after the DC means a run
    // of 62, 111110.
    const Case cases[] = {
        {"empty block", [](MacroblockCoder&) {}, kEmptyLuma},
        {"DC -1", [](MacroblockCoder& m) { m.SetLumaDc(-128); }, "00" "0" + kEob},
        {"DC +1", [](MacroblockCoder& m) { m.SetLumaDc(128); }, "00" "1" + kEob},
        {"run 0 level 1 negative", [](MacroblockCoder& m) { m.SetLevel(0, 1, 1, true); }, "100" "101" + kEob},
        {"run 1 level 1", [](MacroblockCoder& m) { m.SetLevel(0, 2, 1, false); }, "100" "0100" + kEob},
        {"run 0 level 41 escapes", [](MacroblockCoder& m) { m.SetLevel(0, 1, 41, false); },
         "100" "000001" "000000" "000000101001" + kEob},
        {"level 130 takes the slow path", [](MacroblockCoder& m) { m.SetLevel(0, 1, 130, true); },
         "100" "000001" "000000" + BitsOf(uint32_t(-130) & 0xFFF, 12) + kEob},
        {"run 62 to the last position", [](MacroblockCoder& m) { m.SetLevel(0, 63, 1, false); },
         "100" "000001" "111110" "000000000001" + kEob},
    };
    for (const Case& c : cases) {
        // A new coder for every case, because the coefficients and DC predictors of the last would
        // change the expected bits.
        MacroblockCoder m;
        c.setup(m);
        m.w->ulQuantCode = 2;
        m.w->ulSliceStart = 0;
        // Equal codes mean that no quantiser is sent, which leaves the two-bit header.
        m.w->ulPrevQuantCode = 2;
        std::string header = "11"; // increment 1, Intra
        EXPECT_EQ(m.Code(), header + c.firstBlock + EmptyBlocksFrom(1)) << c.name;
    }
}

TEST(MacroblockCoder, MacroblockHeadersFollowSliceAndQuantiser)
{
    MacroblockCoder m;
    m.w->ulQuantCode = 7;
    m.w->ulPrevQuantCode = 3;
    m.w->ulSliceStart = 0;
    m.w->ulFrameDct = 0;
    m.w->ulDctType = 1;
    // Increment 1, the type with quantiser (01), field DCT, then 7 in five bits.
    EXPECT_EQ(m.Code().substr(0, 9), "1" "01" "1" "00111");
    EXPECT_EQ(m.w->ulPrevQuantCode, 7u);
    // The previous code is now 7 too, so the type falls back to plain Intra without a quantiser.
    EXPECT_EQ(m.Code().substr(0, 3), "1" "1" "1");

    // A slice starting at column 66: slice start code, quantiser, extra bit, two escapes, then increment 1.
    m.w->ulSliceStart = 1;
    m.w->ulColumn = 66;
    m.w->ulSliceStartCode = 0x105;
    m.w->ulDctType = 0;
    std::string start = BitsOf(0x105, 32) + "00111" "0" "00000001000" "00000001000" "1" "1" "0";
    EXPECT_EQ(m.Code().substr(0, start.size()), start);

    m.w->ulColumn = 36; // fifth slice of a 720-wide row: increment 37 = one escape and the code for 4
    EXPECT_EQ(m.Code().substr(38, 15), "00000001000" "0011");
}

TEST(MacroblockCoder, AlphaUsesTheMarkerAndKeepsThePictureStartCode)
{
    MacroblockCoder m;
    m.w->ulQuantCode = 4;
    m.w->ulSliceStart = 1;
    m.w->ulColumn = 0;
    m.w->ulSliceStartCode = 0x10A;
    std::string bits = m.Code(true);
    EXPECT_EQ(bits.substr(0, 32), BitsOf(0x20A, 32));
    // Past 32 + 6 + 2 bits of headers only four luma-coded blocks follow up to the end, as an
    // alpha macroblock has no chroma.
    EXPECT_EQ(bits.substr(32 + 6 + 2), kEmptyLuma + kEmptyLuma + kEmptyLuma + kEmptyLuma);
    EXPECT_EQ(m.w->ulSliceStartCode, 0x10Au);
}

// Every level's kernel this processor runs (SSE2, and AVX2 and AVX-512BW where it has them) against the scalar
// model, on random blocks and on the extremes: all 0xFFFF, zeros, and levels just either side of the fast limit 127.
TEST(MacroblockCoder, ScalingMatchesTheScalarModel)
{
    std::mt19937 random(23);
    MacroblockCoder m;
    std::vector<SimdLevel> levels = WideLevels();
    levels.insert(levels.begin(), SimdLevel::Sse2);
    EXPECT_EQ(m.handle->level, KernelLevel());
    for (SimdLevel kernels : levels) {
        // Setting the level in the handle picks the kernel, so one run covers each path in the
        // list.
        m.handle->level = kernels;
        const std::string path = LevelName(kernels);
        for (int trial = 0; trial < 400; ++trial) {
            uint32_t scale = trial % 2;
            uint32_t code = trial < 300 ? 1 + random() % 31 : 1 + trial % 31;
            bool round = trial % 3 != 0;
            CHuffmanEncode::SetTableScale(m.handle, scale, round ? 1 : 0);
            m.w->ulScaleMultiplier = CHuffmanEncode::usScale[scale][code];
            // Trials 300..399: the extremes, then magnitudes that land on 127 and 128 under this multiplier.
            const int extreme = trial < 300 ? -1 : trial % 4;
            // Inverts the scaling near level 127: the product's high half becomes about 1016 with
            // rounding, (1016 + 4) >> 3 = 127, or 1023 without, the last value before 128. Offsets
            // of -32 to 31 then spread the inputs around it.
            const uint32_t edge = ((127u * 8 + (round ? 0 : 7)) << 16) / m.w->ulScaleMultiplier;
            alignas(16) uint16_t block[64], original[64];
            for (int i = 0; i < 64; ++i) {
                const uint32_t r = random();
                original[i] = block[i] = static_cast<uint16_t>(
                    extreme == 0 ? 0xFFFF : extreme == 1 ? 0 : extreme >= 2 ? edge + (r % 64) - 32
                    : trial % 5 == 0 ? r : r % (1 + trial * 7));
            }
            // Now and then the first lane is kept rather than cleared for the DC.
            const bool keepFirst = trial % 7 == 3;
            // A zero mask clears lane 0, so the DC is not counted as an AC level.
            m.handle->ausAcMask[0] = keepFirst ? 0xFFFF : 0;
            CHuffmanEncode::DctFastScale(m.w, block, 0);
            bool fast = true;
            for (int i = 0; i < 64; ++i) {
                // Multiply, keep the high half, add 4 when rounding, divide by 8: a high half of
                // 12 gives 2 with rounding and 1 without.
                uint32_t level = i == 0 && !keepFirst ? 0
                    : ((((uint32_t(original[i]) * m.w->ulScaleMultiplier) >> 16) + (round ? 4 : 0)) >> 3) & 0xFFFF;
                ASSERT_EQ(block[i], level) << path << " trial " << trial << " at " << i;
                ASSERT_EQ((m.w->ullZeroMask >> i) & 1, level == 0 ? 1u : 0u) << path << " trial " << trial;
                fast = fast && level <= 127;
            }
            // ulFast is 0xFF only if all 64 levels are at most 127; a single 128 must change it.
            EXPECT_EQ(m.w->ulFast == 0xFF, fast) << path << " trial " << trial;
            // The DC comes from the signed input and rounds by magnitude, so -64 gives -1 and 64
            // gives 1, while 63 gives 0.
            int32_t dc = static_cast<int16_t>(original[0]);
            int32_t magnitude = (std::abs(dc) + 64) >> 7;
            EXPECT_EQ(m.w->lQuantDc, dc < 0 ? -magnitude : magnitude);
        }
    }
}

// The coder takes its writer over in whole bytes where there is room and keeps to whole words near the writer's
// end: from any number of pending bits both must give the same bits, escapes and the slow path included.
TEST(MacroblockCoder, GivesTheSameBitsFarFromAndNearTheWritersEnd)
{
    std::mt19937 random(5);
    MacroblockCoder m;
    for (uint32_t pending = 0; pending < 64; ++pending) {
        uint16_t coef[8 * 64];
        for (int i = 0; i < 8 * 64; ++i) {
            uint32_t r = random();
            // About two thirds of the coefficients are zero, which makes runs. At 32 per level the
            // odd rounds go up to about level 187, above the fast limit, and the even ones stay
            // below 20.
            coef[i] = static_cast<uint16_t>(r % 3 == 0 ? r % (pending % 2 != 0 ? 6000 : 600) : 0);
            m.sign[i] = (r >> 20) & 1;
        }
        // A shift by 64 is undefined, so having no pending bits is a case of its own.
        uint64_t prefix = pending == 0 ? 0 : (uint64_t(random()) << 32 | random()) >> (64 - pending);
        // WriteBits takes up to 32 bits at a time: 40 pending bits go as 8 and then 32.
        uint32_t high = pending > 32 ? pending - 32 : 0, low = std::min(pending, 32u);
        std::string bits[2];
        for (int nearEnd = 0; nearEnd < 2; ++nearEnd) {
            // Both runs need the same start, so coefficients, predictors and quantiser are set
            // again: the workspace carries state between calls.
            std::memcpy(m.coef, coef, sizeof(coef));
            std::memset(m.w->alDcPred, 0, sizeof(m.w->alDcPred));
            m.w->ulQuantCode = m.w->ulPrevQuantCode = 2;
            m.w->ulSliceStart = 0;
            // Only the distance to the end differs between the runs: 1200 bytes of room against
            // 4096.
            Buffer b(nearEnd != 0 ? 1200 : sizeof(Buffer::bytes));
            // The writer is copied into the workspace but still points into b.bytes, where the
            // bits are read from.
            m.w->writer = b.writer;
            CHuffmanEncode::WriteBits(&m.w->writer, static_cast<uint32_t>(prefix >> 32), high);
            CHuffmanEncode::WriteBits(&m.w->writer, static_cast<uint32_t>(prefix), low);
            m.encoder.Mpeg2HuffEncoding(m.w);
            SHuffBlock block{};
            CHuffmanEncode::FlushAndMoveto8Align(&m.w->writer, &block);
            bits[nearEnd] = b.Bits(HuffBlockLength(block));
        }
        EXPECT_EQ(bits[0], bits[1]) << pending << " bits pending";
        EXPECT_EQ(bits[0].substr(0, pending), BitsOf(static_cast<uint32_t>(prefix >> 32), high) +
                                                   BitsOf(static_cast<uint32_t>(prefix), low));
    }
}
