// SD/HD resamplers, the proxy up-scaler and the 3:4 row expander on pictures whose result is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "YUV_Expand.h"

namespace com_velnor_kdt_SDK {
namespace {

using Member = KvResult (CYuvExpandYuyv::*)(SYuvSdHdWSpace*);

// One resampler with the geometry of its source and output fields. The parameterized tests take
// all their sizes from here, so a new resampler needs only a new row in kMembers.
struct MemberCase {
    const char* name;
    Member member;
    uint32_t sourceWidth, fieldLines, outputWidth, outputLines;
    // Bands in the tests start and end on multiples of this many source lines. With 4, going from
    // 240 to 540 lines, each step yields 9 whole output lines.
    uint32_t lineStep;
    uint32_t pictureFirstColumn, pictureWidth;   // where the picture lies in the output line
};

// A 4:3 picture in a wide output is centred: (1920 - 1440) / 2 = 240 columns of bar on each side,
// or (1440 - 1080) / 2 = 180. The down-conversions without 16_9 have fewer output lines instead,
// 180 against 240 and 216 against 288, and no side bars.
const MemberCase kMembers[] = {
    {"1920To480_16_9", &CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_480i_16_9_yuyv, 1920, 540, 720, 240, 2, 0, 720},
    {"1920To480", &CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_480i_yuyv, 1920, 540, 720, 180, 3, 0, 720},
    {"1920To576_16_9", &CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_576i_16_9_yuyv, 1920, 540, 720, 288, 1, 0, 720},
    {"1920To576", &CYuvExpandYuyv::YuvExpand_1920_x_1080i_To_576i_yuyv, 1920, 540, 720, 216, 5, 0, 720},
    {"1440To480_16_9", &CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_480i_16_9_yuyv, 1440, 540, 720, 240, 2, 0, 720},
    {"1440To480", &CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_480i_yuyv, 1440, 540, 720, 180, 3, 0, 720},
    {"1440To576_16_9", &CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_576i_16_9_yuyv, 1440, 540, 720, 288, 1, 0, 720},
    {"1440To576", &CYuvExpandYuyv::YuvExpand_1440_x_1080i_To_576i_yuyv, 1440, 540, 720, 216, 5, 0, 720},
    {"480To1080_16_9", &CYuvExpandYuyv::YuvExpand_480i_To_1080i_16_9_yuyv, 720, 240, 1920, 540, 4, 0, 1920},
    {"480To1080", &CYuvExpandYuyv::YuvExpand_480i_To_1080i_yuyv, 720, 240, 1920, 540, 4, 240, 1440},
    {"576To1080_16_9", &CYuvExpandYuyv::YuvExpand_576i_To_1080i_16_9_yuyv, 720, 288, 1920, 540, 8, 0, 1920},
    {"576To1080", &CYuvExpandYuyv::YuvExpand_576i_To_1080i_yuyv, 720, 288, 1920, 540, 8, 240, 1440},
    {"480To1440_16_9", &CYuvExpandYuyv::YuvExpand_480i_To_1440_x_1080i_16_9_yuyv, 720, 240, 1440, 540, 4, 0, 1440},
    {"480To1440", &CYuvExpandYuyv::YuvExpand_480i_To_1440_x_1080i_yuyv, 720, 240, 1440, 540, 4, 180, 1080},
    {"576To1440_16_9", &CYuvExpandYuyv::YuvExpand_576i_To_1440_x_1080i_16_9_yuyv, 720, 288, 1440, 540, 8, 0, 1440},
    {"576To1440", &CYuvExpandYuyv::YuvExpand_576i_To_1440_x_1080i_yuyv, 720, 288, 1440, 540, 8, 180, 1080},
    {"Proxy480x270To1440", &CYuvExpandYuyv::YuvExpand_480_x_270i_To_1440_x_1080i_yuyv, 480, 135, 1440, 540, 1, 0, 1440},
};

// One field of packed lines (with a guard line below) in either byte order.
struct Field {
    // The pitch is the line size rounded up to 64 bytes, so 720 pixels take 1440 bytes in a pitch
    // of 1472. It must stay declared before bytes, whose size is computed from it. The 0xCD
    // filling marks what no resampler has written, including the guard line.
    uint32_t width, lines, pitch;
    std::vector<uint8_t> bytes;
    Field(uint32_t w, uint32_t l) : width(w), lines(l), pitch((2 * w + 63) / 64 * 64), bytes(size_t{pitch} * (l + 1), 0xCD) {}
    uint8_t* Line(uint32_t y) { return bytes.data() + size_t{y} * pitch; }
    // Writes picture bytes only; the padding at the end of each line and the guard line keep 0xCD.
    void Fill(uint8_t y, uint8_t cb, uint8_t cr, bool twoVuy)
    {
        for (uint32_t line = 0; line < lines; ++line)
            for (uint32_t pair = 0; pair < width / 2; ++pair) {
                uint8_t* p = Line(line) + 4 * pair;
                const uint8_t yuyv[4] = {y, cb, y, cr}, vuy[4] = {cb, y, cr, y};
                std::copy(twoVuy ? vuy : yuyv, (twoVuy ? vuy : yuyv) + 4, p);
            }
    }
    // The pixel at column x as {Y, Cb, Cr}.
    std::array<int, 3> Pixel(uint32_t line, uint32_t x, bool twoVuy)
    {
        // Two neighbouring pixels share one 4-byte group and its chroma. Column 1001 reads the
        // group at byte 2000 and, in YUYV order, its second luma at offset 2.
        const uint8_t* p = Line(line) + 4 * (x / 2);
        return twoVuy ? std::array<int, 3>{p[1 + 2 * (x % 2)], p[0], p[2]} : std::array<int, 3>{p[2 * (x % 2)], p[1], p[3]};
    }
};

// GoogleTest builds a new fixture for each test and parameter, so a workspace is never shared
// between cases, and TearDown releases it even after a failed ASSERT.
class ResamplerTest : public ::testing::TestWithParam<MemberCase> {
protected:
    void SetUp() override { CYuvExpandYuyv::AllocateWSpace(&ws); }
    void TearDown() override { CYuvExpandYuyv::ReleaseWSpace(ws); }

    void Run(Field& in, Field& out, uint32_t start, uint32_t count, bool twoVuy)
    {
        const MemberCase& c = GetParam();
        ws->pucSrc0 = in.Line(0);
        ws->pucSrc1 = nullptr;
        ws->pucDst0 = out.Line(0);
        ws->ulSrcWidth = c.sourceWidth;
        // This is the height of the whole field, not of the band, which ulStart and ulCount
        // describe.
        ws->ulSrcLines = c.fieldLines;
        ws->ulStart = start;
        ws->ulCount = count;
        ws->ulSrcPitch = in.pitch;
        ws->ulDstPitch = out.pitch;
        ws->ul2vuyOrder = twoVuy ? 1 : 0;
        (resampler.*c.member)(ws);
    }

    CYuvExpandYuyv resampler;
    SYuvSdHdWSpace* ws = nullptr;
};

TEST_P(ResamplerTest, GreyPassesUnchangedInEitherByteOrderAndBarsAreBlack)
{
    const MemberCase& c = GetParam();
    for (const bool twoVuy : {false, true}) {
        Field in(c.sourceWidth, c.fieldLines), out(c.outputWidth, c.outputLines);
        // Chroma 128 is the neutral value, so the colour matrix has nothing to add and grey must
        // survive both the filters and the matrix exactly.
        in.Fill(128, 128, 128, twoVuy);
        Run(in, out, 0, c.fieldLines, twoVuy);
        for (uint32_t line = 0; line < c.outputLines; line += 7)
            for (uint32_t x = 0; x < c.outputWidth; ++x) {
                const bool picture = x >= c.pictureFirstColumn && x < c.pictureFirstColumn + c.pictureWidth;
                // Columns outside the picture must be black, which is luma 16 with neutral chroma.
                const std::array<int, 3> expected = picture ? std::array<int, 3>{128, 128, 128} : std::array<int, 3>{16, 128, 128};
                ASSERT_EQ(out.Pixel(line, x, twoVuy), expected) << "line " << line << " column " << x;
            }
        EXPECT_EQ(out.Line(c.outputLines)[0], 0xCD) << "nothing below the field";
    }
}

// The decoder's workers convert their bands at the same time, so no line may belong to two bands.
TEST_P(ResamplerTest, BandsWriteTheirOwnLinesAndTogetherTheWholeField)
{
    const MemberCase& c = GetParam();
    Field in(c.sourceWidth, c.fieldLines), whole(c.outputWidth, c.outputLines);
    // The pattern changes from line to line and byte to byte, so a line taken from the wrong place
    // does not pass as the right one.
    for (uint32_t line = 0; line < c.fieldLines; ++line)
        for (uint32_t b = 0; b < 2 * c.sourceWidth; ++b)
            in.Line(line)[b] = static_cast<uint8_t>(line * 7 + b * 13);
    Run(in, whole, 0, c.fieldLines, false);
    const uint32_t units = c.fieldLines / c.lineStep;
    // Cuts fall on whole steps. For 288 lines with a step of 8 there are 36 units, giving 0, 96,
    // 192 and 288.
    const uint32_t bounds[] = {0, units / 3 * c.lineStep, 2 * units / 3 * c.lineStep, c.fieldLines};
    std::vector<int> writers(c.outputLines, 0);
    for (int band = 0; band < 3; ++band) {
        // A fresh field for each band, so that any line no longer all 0xCD was written by this
        // band alone.
        Field banded(c.outputWidth, c.outputLines);
        Run(in, banded, bounds[band], bounds[band + 1] - bounds[band], false);
        for (uint32_t line = 0; line < c.outputLines; ++line) {
            const uint8_t* bytes = banded.Line(line);
            if (std::all_of(bytes, bytes + 2 * c.outputWidth, [](uint8_t b) { return b == 0xCD; }))
                continue;
            ++writers[line];
            // Each band can read the whole input, so its lines must equal those of the single full
            // run. A difference means the result depends on where the field was cut.
            ASSERT_TRUE(std::equal(bytes, bytes + 2 * c.outputWidth, whole.Line(line)))
                << "band " << band << " line " << line;
        }
    }
    // A count of 0 is a gap between bands and 2 is an overlap.
    for (uint32_t line = 0; line < c.outputLines; ++line)
        ASSERT_EQ(writers[line], 1) << "bands writing line " << line;
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Members, ResamplerTest, ::testing::ValuesIn(kMembers),
                         [](const auto& info) { return std::string(info.param.name); });

class ResamplerExamples : public ::testing::Test {
protected:
    void SetUp() override { CYuvExpandYuyv::AllocateWSpace(&ws); }
    void TearDown() override { CYuvExpandYuyv::ReleaseWSpace(ws); }
    // Same setup as ResamplerTest::Run, but with the sizes passed in and the order fixed to YUYV,
    // and the caller makes the conversion call itself.
    void Prepare(Field& in, Field& out, uint32_t width, uint32_t lines, uint32_t start, uint32_t count)
    {
        ws->pucSrc0 = in.Line(0);
        ws->pucSrc1 = nullptr;
        ws->pucDst0 = out.Line(0);
        ws->ulSrcWidth = width;
        ws->ulSrcLines = lines;
        ws->ulStart = start;
        ws->ulCount = count;
        ws->ulSrcPitch = in.pitch;
        ws->ulDstPitch = out.pitch;
        ws->ul2vuyOrder = 0;
    }
    CYuvExpandYuyv resampler;
    SYuvSdHdWSpace* ws = nullptr;
};

TEST_F(ResamplerExamples, UpConversionChangesAConstantColourByTheMatrixOnly)
{
    Field in(720, 240), out(1920, 540);
    // Cb is 32 above neutral and Cr 32 below, so the matrix has chroma to work on. As all source
    // pixels are equal, interpolation cannot change them, and the shifts to 103 and 157 come from
    // the matrix.
    in.Fill(100, 160, 96, false);
    Prepare(in, out, 720, 240, 0, 240);
    resampler.YuvExpand_480i_To_1080i_16_9_yuyv(ws);
    const auto pixel = out.Pixel(300, 1001, false);
    EXPECT_EQ(pixel[0], 103);
    EXPECT_EQ(pixel[1], 157);
}

TEST_F(ResamplerExamples, UpConversionBandsMeetWithoutSharingALine)
{
    Field in(720, 240), out(1920, 540);
    in.Fill(128, 128, 128, false);
    Prepare(in, out, 720, 240, 120, 60);
    resampler.YuvExpand_480i_To_1080i_16_9_yuyv(ws);
    EXPECT_EQ(out.Line(269)[0], 0xCD);
    EXPECT_EQ(out.Line(270)[0], 128);
    EXPECT_EQ(out.Line(404)[0], 128);
    EXPECT_EQ(out.Line(405)[0], 0xCD);
    Prepare(in, out, 720, 240, 180, 60);
    resampler.YuvExpand_480i_To_1080i_16_9_yuyv(ws);
    EXPECT_EQ(out.Line(405)[0], 128);
    EXPECT_EQ(out.Line(539)[0], 128);
    EXPECT_EQ(out.Line(540)[0], 0xCD);
}

TEST_F(ResamplerExamples, DownConversionCopiesTheFirstBoxLineOfEveryCycle)
{
    // Field lines 18k and 18k + 1 form box line 9k, which output line 8k takes alone.
    Field in(1920, 540), out(720, 240);
    in.Fill(16, 128, 128, false);
    // Both lines of the pair are made white, since one alone would be averaged with a dark one and
    // never reach 235.
    for (uint32_t line : {18u, 19u})
        for (uint32_t pair = 0; pair < 960; ++pair)
            in.Line(line)[4 * pair] = in.Line(line)[4 * pair + 2] = 235;
    Prepare(in, out, 1920, 540, 0, 540);
    resampler.YuvExpand_1920_x_1080i_To_480i_16_9_yuyv(ws);
    EXPECT_EQ(out.Pixel(8, 100, false)[0], 235);
    EXPECT_EQ(out.Pixel(7, 100, false)[0], 16);
}

TEST(Expand3To4, WidensAStagedRowAndRepeatsTheLastSampleAtTheEdge)
{
    CYuvExpandYuyv resampler;
    SYuvExpandWSpace* ws = nullptr;
    CYuvExpandYuyv::AllocateWSpace(&ws);
    std::vector<uint8_t> staging(kExpandStagingBytes + 64);
    // 90 macroblocks whose luma rises along the row, chroma constant; the line ends ..., 230, 100.
    alignas(16) uint8_t luma[256], chroma[256];
    SYuvToYuyvWSpace pack{};
    // Each macroblock is staged in turn to build a row of 90 * 16 = 1440 pixels, which the
    // expander widens to 1920, or 3840 bytes a line.
    for (uint32_t b = 0; b < 90; ++b) {
        for (int i = 0; i < 256; ++i) {
            luma[i] = static_cast<uint8_t>((16 * b + i % 16) % 200);
            // The left eight columns of the chroma block are Cb and the right eight are Cr.
            chroma[i] = (i % 16) < 8 ? 90 : 200;
        }
        if (b == 89)
            for (int row = 0; row < 16; ++row) {
                // These replace the ramp's 37, 38 and 39 with steep steps, so that a wrong weight
                // at the edge shows clearly.
                luma[16 * row + 13] = 145;
                luma[16 * row + 14] = 230;
                luma[16 * row + 15] = 100;
            }
        pack.pucLumaBlocks = luma;
        pack.pucChromaBlocks = chroma;
        // Every macroblock advances 64 bytes, the room for 16 packed pixels on two lines.
        pack.pucStaging = staging.data() + 64 * b;
        pack.ulLines = 16;
        pack.ulDstPitch = kExpandStagingRowPairBytes;
        resampler.SaveYuv422ForExpand(&pack);
    }
    std::vector<uint8_t> out(16 * 3840, 0);
    ws->pucStaging = staging.data();
    ws->pucDst0 = out.data();
    ws->pucDst1 = nullptr;
    ws->ulStagingHalfPitch = kExpandStagingRowPairBytes / 2;
    ws->ulDstPitch = 3840;
    ws->ulLines = 16;
    // The byte order is chosen here, when expanding; the staging step above left its own order
    // field at zero.
    ws->ul2vuyOrder = 1;
    resampler.YuvExpand_3_To_4_yuyv(ws);
    for (uint32_t row = 0; row < 16; ++row) {
        const uint8_t* line = out.data() + size_t{row} * 3840;
        // '2vuy': luma at the odd bytes; the last three luma samples and the constant chroma.
        EXPECT_EQ(line[2 * 1917 + 1], 202);
        EXPECT_EQ(line[2 * 1918 + 1], 165);
        EXPECT_EQ(line[2 * 1919 + 1], 100);
        EXPECT_EQ(line[0], 90);
        EXPECT_EQ(line[2], 200);
    }
    CYuvExpandYuyv::ReleaseWSpace(ws);
}

} // namespace
} // namespace com_velnor_kdt_SDK
