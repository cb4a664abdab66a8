// Start-code scans, decode tables and the intra macroblock decoder on hand-built rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "HuffmanDecode.h"
#include "HuffmanDecodeTables.h"
#include "Mpeg2StandardTables.h"

namespace com_velnor_kdt_SDK {
namespace {

// Most significant bit first, as MPEG-2 sends them.
class BitWriter {
public:
    // The highest of the `length` bits goes first. Zero length writes nothing, and length may not
    // exceed 32, the width of the shifted value.
    void Put(uint32_t value, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;)
            PutBit((value >> i) & 1);
    }
    void Put(const SMpeg2VlcCode& vlc) { Put(vlc.code, vlc.length); }
    void Align()
    {
        while (m_bits % 8 != 0)
            PutBit(0);
    }
    void StartCode(uint32_t code)
    {
        Align();
        Put(code, 32);
    }
    // A slice (or alpha slice, prefix 2) of row `row` whose first macroblock sits at `column`.
    void Slice(uint32_t row, uint32_t column, uint32_t quantiserCode, uint32_t prefix = 1)
    {
        StartCode(prefix << 8 | (row + 1));
        Put(quantiserCode, 5);
        Put(0, 1);
        // Increments above 33 are split into escapes: column 36 gives 37, which is one escape and
        // then the code at index 3, for 4. An increment of exactly 33 takes no escape.
        uint32_t increment = column + 1;
        for (; increment > 33; increment -= 33)
            Put(kMpeg2MacroblockEscape);
        Put(g_mpeg2AddressIncrementCodes[increment - 1]);
    }
    // macroblock_type Intra (the increment of a slice's first macroblock is part of the slice).
    void Intra(bool first)
    {
        if (!first)
            Put(1, 1);
        Put(kMpeg2MacroblockTypeIntra);
    }
    // A block: DC differential (luma or chroma size table), then run-level pairs and end_of_block.
    void Block(int dcDifferential, bool chroma, const std::vector<std::pair<int, int>>& pairs = {})
    {
        const SMpeg2VlcCode* sizes = chroma ? g_mpeg2ChromaDcSizeCodes : g_mpeg2LumaDcSizeCodes;
        uint32_t size = 0;
        // The size is the smallest with |differential| < 2^size: 3 gives 2 and 7 gives 3. A
        // negative value is sent as value + 2^size - 1, so -3 becomes 0 in two bits.
        while ((1 << size) <= std::abs(dcDifferential))
            ++size;
        Put(sizes[size]);
        if (size > 0)
            Put(static_cast<uint32_t>(dcDifferential < 0 ? dcDifferential + (1 << size) - 1 : dcDifferential), size);
        for (const auto& [run, level] : pairs)
            Pair(run, level);
        Put(kMpeg2IntraEndOfBlock);
    }
    // The table holds positive levels, with the sign as a bit after the code. Pairs not in it go
    // out as an escape, a 6-bit run and a 12-bit two's complement level, so -300 becomes 0xED4.
    void Pair(int run, int level)
    {
        for (const SMpeg2RunLevelCode& c : g_mpeg2IntraVlcTable) {
            if (c.run == run && c.level == std::abs(level)) {
                Put(c.vlc);
                Put(level < 0 ? 1 : 0, 1);
                return;
            }
        }
        Put(kMpeg2IntraEscape);
        Put(static_cast<uint32_t>(run), 6);
        Put(static_cast<uint32_t>(level) & 0xFFF, 12);
    }
    std::vector<uint8_t> Bytes()
    {
        Align();
        return m_bytes;
    }

private:
    void PutBit(uint32_t bit)
    {
        // A new zero byte is opened at each multiple of eight bits, so back() exists and its
        // unused low bits are already zero.
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        m_bytes.back() |= static_cast<uint8_t>(bit << (7 - m_bits % 8));
        ++m_bits;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

// A macroblock of eight DC-only blocks (luma differential `dc`, chroma 0).
void FlatMacroblock(BitWriter& w, bool first, int dc)
{
    w.Intra(first);
    for (int b = 0; b < 4; ++b)
        w.Block(b == 0 ? dc : 0, false);
    for (int b = 0; b < 4; ++b)
        w.Block(0, true);
}

// Owns one workspace for each test and points it at arrays of the fixture. SetUp allocates before
// SetPicture; tests that change `headers` or decode alpha call SetPicture again before Begin.
class HuffmanDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headers.pictureStructure = 3;
        // With this flag set a macroblock carries no dct_type bit, and BitWriter::Intra writes
        // none.
        headers.framePredFrameDct = 1;
        CHuffmanDecode::AllocateWSpace(&ws);
        ws->selector = selectors;
        CHuffmanDecode::SetPicture(ws, headers, preScale, false);
    }
    void TearDown() override { CHuffmanDecode::ReleaseWSpace(ws); }

    void Begin(const std::vector<uint8_t>& row, uint32_t index = 0)
    {
        // The workspace gets raw pointers into the row, so the bytes are kept in the fixture until
        // the last Next(); callers pass a temporary.
        m_row = row;
        CHuffmanDecode::BeginRow(ws, m_row.data(), m_row.data() + m_row.size(), index);
    }
    bool Next() { return CHuffmanDecode::Mpeg2Huff_I_Decoding(ws); }

    SMpeg2FrameHeaders headers{};
    uint8_t preScale[64] = {};
    uint8_t selectors[12] = {};
    SMpeg2HuffDecWsp* ws = nullptr;

private:
    std::vector<uint8_t> m_row;
};

TEST(HuffmanDecodeTables, EveryCodeOfTableOneDecodesToItsRunLevelAndLength)
{
    const SMpeg2DecodeTables& t = Mpeg2DecodeTables();
    for (const SMpeg2RunLevelCode& c : g_mpeg2IntraVlcTable) {
        for (uint32_t sign = 0; sign < 2; ++sign) {
            // The code and its sign at the top of a 32-bit window, ones after it.
            const uint32_t length = c.vlc.length + 1;
            // For code 10 with sign 1 the window is 101 and then 29 ones, 0xBFFFFFFF. The ones
            // would expose an entry that depends on bits after its code.
            const uint32_t window = ((c.vlc.code << 1 | sign) << (32 - length)) | ((1u << (32 - length)) - 1);
            SAcEntry e = t.acFirst[window >> (32 - kAcFirstBits)];
            // Codes too long for the first table leave a marker there; the second lookup skips the
            // first kAcLongPrefix bits and takes the next kAcSecondBits.
            if (e.run == kAcLongCode)
                e = t.acSecond[(window >> (32 - kAcLongPrefix - kAcSecondBits)) & ((1u << kAcSecondBits) - 1)];
            EXPECT_EQ(e.run, c.run) << c.vlc.code << "/" << c.vlc.length;
            EXPECT_EQ(e.level, sign ? -c.level : c.level);
            EXPECT_EQ(e.length, length);
        }
    }
    // Twelve leading zeros never start a code.
    EXPECT_EQ(t.acSecond[0].run, kAcInvalid);
}

TEST(HuffmanDecodeScans, StartCodesUpToTheFirstSliceAsDistances)
{
    const std::vector<uint8_t> frame = {0x00, 0x01, 0xB3, 0, 0, 1, 0xB3, 9, 9, 0, 0, 1, 0xB5, 0x18, 0, 0,
                                        1,    0xB8, 0,    0, 0, 1, 0x01, 7, 0, 0, 1, 0x02};
    uint32_t offsets[24];
    uint32_t count = 24;
    CHuffmanDecode::ScanStartCode(frame.data(), static_cast<uint32_t>(frame.size()), offsets, &count);
    ASSERT_EQ(count, 4u);  // the 0x01 within the first two bytes does not count; the scan stops at the slice
    // The codes sit at bytes 3, 9, 14 and 19; each value is the distance from the one before, and
    // the first is from the start of the data.
    EXPECT_EQ(offsets[0], 3u);
    EXPECT_EQ(offsets[1], 6u);
    EXPECT_EQ(offsets[2], 5u);
    EXPECT_EQ(offsets[3], 5u);
    // `count` is the capacity on the way in and the number found on the way out; with room for
    // three the scan ends before the fourth code.
    count = 3;
    CHuffmanDecode::ScanStartCode(frame.data(), static_cast<uint32_t>(frame.size()), offsets, &count);
    EXPECT_EQ(count, 3u);
}

TEST(HuffmanDecodeScans, SliceScanFindsTheFirstSliceOfEachRowOnly)
{
    // Rows of several slices each, as D10 writes them, and an alpha marker that is no start code.
    const std::vector<uint8_t> data = {0, 0, 1, 1, 5, 0, 0, 1, 1, 5, 0, 0, 2, 2, 0, 0, 1, 2, 5, 5, 0, 0, 1, 2, 0, 0, 1, 3};
    uint32_t sizes[8];
    uint32_t count = 8;
    CHuffmanDecode::ScanStartSlice(data.data(), static_cast<uint32_t>(data.size()), sizes, &count);
    ASSERT_EQ(count, 3u);
    // Row 1 starts at byte 0, row 2 at 14 and row 3 at 24, so the distances are 0, 14 and 10. The
    // repeats at 5 and 20 and the 00 00 02 marker at 10 add nothing.
    EXPECT_EQ(sizes[0], 0u);
    EXPECT_EQ(sizes[1], 14u);
    EXPECT_EQ(sizes[2], 10u);
}

TEST(HuffmanDecodeHeaders, BitsAreReadMostSignificantFirstAndNeverPastTheEnd)
{
    // The seven bytes are 56 bits, used up exactly by 32 + 12 + 12: 0x2D0 is 720 and 0x1E6 is 486.
    // Only the read after that sets overrun, and it returns zero.
    const uint8_t header[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE6};
    SMpeg2HeaderReader reader{header, sizeof header, 0, false};
    EXPECT_EQ(CHuffmanDecode::GetBits(&reader, 32), 0x000001B3u);
    EXPECT_EQ(CHuffmanDecode::GetBits(&reader, 12), 720u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(CHuffmanDecode::GetBits(&reader, 12), 486u);
    EXPECT_FALSE(reader.overrun);
    EXPECT_EQ(CHuffmanDecode::GetBits(&reader, 8), 0u);
    EXPECT_TRUE(reader.overrun);
}

TEST_F(HuffmanDecodeTest, RowOfSlicesDecodesEveryMacroblockAndItsCoefficients)
{
    // A 720-wide row as the library writes it: five slices of nine macroblocks; the fifth slice starts at
    // column 36, whose increment 37 is an escape and the code of 4.
    BitWriter w;
    for (uint32_t slice = 0; slice < 5; ++slice) {
        w.Slice(0, 9 * slice, 2 + slice);
        for (uint32_t k = 0; k < 9; ++k)
            FlatMacroblock(w, k == 0, k == 0 ? 3 : 1);
    }
    Begin(w.Bytes());
    for (uint32_t k = 0; k < 45; ++k) {
        ASSERT_TRUE(Next()) << "macroblock " << k;
        // Predictors restart at every slice: the first macroblock of a slice holds 3, then one more each.
        EXPECT_EQ(ws->coefficients[0][0], static_cast<int16_t>((3 + k % 9) << ws->dcShift)) << k;
        // Macroblocks 0 to 8 use code 2 and the last nine code 6; the linear scale doubles the
        // code, giving 4 to 12.
        EXPECT_EQ(ws->quantScale, 2u * (2 + k / 9));
        EXPECT_EQ(selectors[0], 1) << "a DC-only block takes the DC kernel";
        // The blocks are zeroed here between macroblocks so that no coefficient of one is taken
        // for a result of the next.
        std::fill(&ws->coefficients[0][0], &ws->coefficients[0][0] + 8 * 64, 0);
    }
    EXPECT_FALSE(ws->error);
}

TEST_F(HuffmanDecodeTest, CoefficientsGoToTheirScanPositionsWithTheirKernel)
{
    BitWriter w;
    w.Slice(0, 0, 4);
    w.Intra(true);
    // Luma block 0: zigzag index 1 (+5), escape at index 3 (-300); block 1: the last position (index 63).
    w.Block(0, false, {{0, 5}, {1, -300}});
    // A run of 62 after the DC at index 0 lands on index 63.
    w.Block(0, false, {{62, 1}});
    w.Block(0, false, {{0, 1}, {0, 1}, {0, 1}});
    w.Block(0, false);
    for (int b = 0; b < 4; ++b)
        w.Block(0, true);
    Begin(w.Bytes());
    ASSERT_TRUE(Next());
    EXPECT_EQ(ws->coefficients[0][g_mpeg2ZigZagScan[1]], 5);
    EXPECT_EQ(ws->coefficients[0][g_mpeg2ZigZagScan[3]], -300);
    EXPECT_EQ(ws->coefficients[1][63], 1);
    EXPECT_EQ(selectors[0], 2 + 2 + 8) << "rows 0-2 (scan index 3 is row 2), columns 0-3";
    EXPECT_EQ(selectors[1], 9) << "position 63: the full kernel";
    EXPECT_EQ(selectors[2], 2 + 2 + 8);
    EXPECT_EQ(selectors[3], 1);
}

TEST_F(HuffmanDecodeTest, FieldDctFlagAndQuantiserChangeAreRead)
{
    headers.framePredFrameDct = 0;
    headers.qScaleType = 1;
    // SetUp already passed the old headers, so the changed flags need another call.
    CHuffmanDecode::SetPicture(ws, headers, preScale, false);
    BitWriter w;
    w.Slice(0, 0, 8);
    // Intra() would leave out the dct_type bit that these headers require, so the macroblocks are
    // put by hand; the slice already holds the first increment.
    w.Put(kMpeg2MacroblockTypeIntra);
    w.Put(1, 1); // field DCT
    for (int b = 0; b < 8; ++b)
        w.Block(0, b >= 4);
    w.Put(1, 1);
    w.Put(kMpeg2MacroblockTypeIntraQuant);
    w.Put(0, 1); // frame DCT
    w.Put(20, 5);
    for (int b = 0; b < 8; ++b)
        w.Block(0, b >= 4);
    Begin(w.Bytes());
    ASSERT_TRUE(Next());
    EXPECT_EQ(ws->dctType, 1u);
    // Code 8 tells the scales apart: it is 8 on the nonlinear one and 16 on the linear.
    EXPECT_EQ(ws->quantScale, g_mpeg2NonLinearQuantiserScale[8]);
    ASSERT_TRUE(Next());
    EXPECT_EQ(ws->dctType, 0u);
    EXPECT_EQ(ws->quantScale, g_mpeg2NonLinearQuantiserScale[20]);
}

TEST_F(HuffmanDecodeTest, ZeroStuffingBeforeASliceIsSkipped)
{
    BitWriter w;
    w.Slice(0, 0, 2);
    FlatMacroblock(w, true, 1);
    w.Align();
    w.Put(0, 32); // stuffing bytes
    // Column 1 continues where the first slice stopped; a gap would be an error.
    w.Slice(0, 1, 2);
    FlatMacroblock(w, true, 1);
    Begin(w.Bytes());
    ASSERT_TRUE(Next());
    ASSERT_TRUE(Next());
    EXPECT_EQ(ws->macroblockCount, 2u);
}

TEST_F(HuffmanDecodeTest, AlphaRowsUseTheirOwnMarker)
{
    CHuffmanDecode::SetPicture(ws, headers, preScale, true);
    BitWriter w;
    w.Slice(3, 0, 2, 2);
    w.Intra(true);
    // An alpha macroblock has four luma-coded blocks and no chroma. Each adds 7 to the predictor,
    // so block 3 ends at 4 * 7 = 28.
    for (int b = 0; b < 4; ++b)
        w.Block(7, false);
    Begin(w.Bytes(), 3);
    ASSERT_TRUE(CHuffmanDecode::Mpeg2Huff_I_Alpha_Decoding(ws));
    EXPECT_EQ(ws->coefficients[3][0], static_cast<int16_t>(28 << ws->dcShift));
}

// Damage that must stop the row with the error flag, never run past it.
struct Damage {
    const char* name;
    void (*write)(BitWriter&);
};

// InvalidCode hits block 1: of the 16 zero bits three are read as DC size 1 and its differential,
// and the other 13 start no run-level code. RunPastTheBlock goes from index 0 to 41 and then to
// 82, past 63. SliceSkipsAColumn starts at column 1 with macroblock 0 never sent.
const Damage kDamages[] = {
    {"InvalidCode", [](BitWriter& w) { w.Slice(0, 0, 2); w.Intra(true); w.Block(0, false); w.Put(0, 16); }},
    {"Truncated", [](BitWriter& w) { w.Slice(0, 0, 2); w.Intra(true); w.Block(0, false); }},
    {"RunPastTheBlock", [](BitWriter& w) { w.Slice(0, 0, 2); w.Intra(true); w.Block(0, false, {{40, 1}, {40, 1}}); }},
    {"EscapeLevelZero", [](BitWriter& w) {
         // DC size 0, an escape, then six zero bits of run and twelve of level; an escaped level
         // of 0 is forbidden.
         w.Slice(0, 0, 2); w.Intra(true); w.Put(g_mpeg2LumaDcSizeCodes[0]); w.Put(kMpeg2IntraEscape); w.Put(0, 18); }},
    {"SliceOfAnotherRow", [](BitWriter& w) { w.Slice(1, 0, 2); FlatMacroblock(w, true, 0); }},
    {"SliceSkipsAColumn", [](BitWriter& w) { w.Slice(0, 1, 2); FlatMacroblock(w, true, 0); }},
    {"ForbiddenQuantiserCode", [](BitWriter& w) { w.Slice(0, 0, 0); FlatMacroblock(w, true, 0); }},
    {"NotIntra", [](BitWriter& w) { w.Slice(0, 0, 2); w.Put(0, 2); }},
    {"NoSlice", [](BitWriter& w) { FlatMacroblock(w, false, 0); }},
};

class HuffmanDecodeDamageTest : public HuffmanDecodeTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(HuffmanDecodeDamageTest, StopsTheRowWithTheErrorFlag)
{
    BitWriter w;
    GetParam().write(w);
    Begin(w.Bytes());
    // The damage lies in or before the first macroblock, so the very first call has to fail.
    EXPECT_FALSE(Next());
    EXPECT_TRUE(ws->error);
    EXPECT_FALSE(Next()) << "the error holds for the rest of the row";
}

INSTANTIATE_TEST_SUITE_P(Rows, HuffmanDecodeDamageTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace com_velnor_kdt_SDK
