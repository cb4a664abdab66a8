// Packed 4:2:2 to planar blocks and back, checked against a plain scalar model on random pictures.
#include "YUV_Linear422.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace com_velnor_kdt_SDK;

namespace {

// A packed picture of random bytes. The padding is random too, so reading from it by mistake would
// very likely show as a mismatch. The fixed seed makes failures repeatable.
struct Frame {
    uint32_t width, lines, pitch, bytesPerPixel;
    std::vector<uint8_t> bytes;
    Frame(uint32_t w, uint32_t l, uint32_t p, uint32_t bpp, uint32_t seed) : width(w), lines(l), pitch(p), bytesPerPixel(bpp), bytes(size_t(p) * l)
    {
        std::mt19937 random(seed);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
    }
};

// Scalar model of one macroblock line: 16 pixels from a packed line, or black when the line is outside.
void ReferenceLine(const uint8_t* line, bool twoVuy, bool alpha, uint8_t* luma, uint8_t* chroma, uint8_t* alphaRow)
{
    for (int x = 0; x < 16; ++x) {
        if (line == nullptr) {
            luma[x] = 0x10;
            // The black line has to fill all 16 chroma bytes from one loop over x: even x sets Cb
            // at 0 to 7 and odd x sets Cr at 8 to 15. For x = 5 the index is 2 + 8 = 10.
            chroma[(x / 2) + (x & 1) * 8] = 0x80;
            if (alpha)
                alphaRow[x] = 0xFF;
            continue;
        }
        // With alpha, eight pixels take 24 bytes: 16 of packed 4:2:2 followed by 8 of alpha. Pixel
        // 11 is the fourth of the second group, with luma at byte 24 + 4 + 2 = 30 and alpha at 24
        // + 16 + 3 = 43.
        const uint8_t* group = alpha ? line + 24 * (x / 8) : line;
        int inGroup = alpha ? x % 8 : x;
        const uint8_t* pair = group + 4 * (inGroup / 2);
        luma[x] = twoVuy ? pair[1 + 2 * (inGroup & 1)] : pair[2 * (inGroup & 1)];
        // Chroma belongs to the pair, so it is stored once, at the pair's even pixel.
        if ((x & 1) == 0) {
            chroma[x / 2] = twoVuy ? pair[0] : pair[1];
            chroma[8 + x / 2] = twoVuy ? pair[2] : pair[3];
        }
        if (alpha)
            alphaRow[x] = group[16 + inGroup];
    }
}

// Holds the converter, the handle passed in each unpacking workspace, and one macroblock of output
// for each plane. The handle is released with the same interpolation mode it was obtained with.
class YuvLinear : public testing::Test {
protected:
    YuvLinear() { converter.GetTechnoHandle(&handle, kKvcYuvLinearInterpolationNone); }
    ~YuvLinear() override { converter.ReleaseTechnoHandle(handle, kKvcYuvLinearInterpolationNone); }

    CYuy2_Yuv422 converter;
    unsigned char* handle = nullptr;
    alignas(16) uint8_t luma[256], chroma[256], alpha[256];
};

} // namespace

TEST_F(YuvLinear, UnpacksLikeTheScalarModelIncludingEdges)
{
    struct Case {
        bool twoVuy;
        bool alpha;
        int64_t lineOffset; // first macroblock line relative to the picture
        uint32_t column;
    };
    // Offsets -5, 57, 60 and 56 make the macroblock hang over the top or bottom of the 64-line
    // picture. At 57, seven lines come from the picture and nine must be black. The other cases
    // lie wholly inside.
    const Case cases[] = {
        {true, false, 0, 0}, {false, false, 0, 3}, {true, false, -5, 1}, {true, false, 57, 2},
        {false, false, 60, 0}, {false, true, 0, 1}, {false, true, 56, 0},
    };
    for (const Case& c : cases) {
        // The pitch exceeds the line by 32 bytes in both layouts: 160 against 64 * 2 and 224
        // against 64 * 3.
        Frame frame(64, 64, c.alpha ? 224 : 160, c.alpha ? 3 : 2, 7);
        // Zeroing leaves pucSrcField1 null, which means one buffer holds all the lines.
        SYuyvToYuvWSpace ws{};
        ws.pucSrcField0 = frame.bytes.data();
        ws.pucLumaBlock = luma;
        ws.pucChromaBlock = chroma;
        ws.pucAlphaBlock = alpha;
        ws.ulSrcPitch = frame.pitch;
        // The offset is in bytes and may be negative. For line -5 and column 1 it is -5 * 160 + 32
        // = -768, and the signed 64-bit lineOffset keeps the product signed.
        ws.lSrcOffset0 = c.lineOffset * frame.pitch + 16 * frame.bytesPerPixel * c.column;
        // The limit is the size of the source in bytes, which lets the converter tell lines below
        // the picture from lines inside it.
        ws.ulSrcLimit0 = uint64_t(frame.pitch) * frame.lines;
        ws.ul2vuyOrder = c.twoVuy ? 1 : 0;
        ws.pucTechnoHandle = handle;
        if (c.alpha)
            converter.ConvertYuvAlphaLinearToYuv(&ws);
        else
            converter.ConvertYuvLinearToYuv(&ws);
        for (int i = 0; i < 16; ++i) {
            int64_t line = c.lineOffset + i;
            // The range is checked before the address is formed, and null asks the model for a
            // black line.
            const uint8_t* source = (line < 0 || line >= frame.lines) ? nullptr
                : frame.bytes.data() + line * frame.pitch + 16 * frame.bytesPerPixel * c.column;
            uint8_t expectLuma[16], expectChroma[16], expectAlpha[16];
            ReferenceLine(source, c.twoVuy, c.alpha, expectLuma, expectChroma, expectAlpha);
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(luma[16 * i + x], expectLuma[x]) << c.lineOffset << " line " << i;
                ASSERT_EQ(chroma[16 * i + x], expectChroma[x]) << c.lineOffset << " line " << i;
                if (c.alpha) {
                    ASSERT_EQ(alpha[16 * i + x], expectAlpha[x]);
                }
            }
        }
    }
}

TEST_F(YuvLinear, TwoVuyAndYuyvSourcesOfOnePictureGiveTheSameBlocks)
{
    Frame yuyv(32, 16, 64, 2, 3);
    std::vector<uint8_t> twoVuy(yuyv.bytes.size());
    // Swapping the two bytes of every 16-bit unit turns Y Cb Y Cr into Cb Y Cr Y, so both buffers
    // hold the same picture.
    for (size_t i = 0; i < twoVuy.size(); i += 2) {
        twoVuy[i] = yuyv.bytes[i + 1];
        twoVuy[i + 1] = yuyv.bytes[i];
    }
    alignas(16) uint8_t luma2[256], chroma2[256];
    SYuyvToYuvWSpace ws{};
    ws.ulSrcPitch = 64;
    ws.ulSrcLimit0 = 64 * 16;
    ws.pucTechnoHandle = handle;
    ws.pucSrcField0 = yuyv.bytes.data();
    ws.pucLumaBlock = luma;
    ws.pucChromaBlock = chroma;
    converter.ConvertYuvLinearToYuv(&ws);
    // Only the source, its order and the output blocks change; the pitch, limit and handle carry
    // over from the first call.
    ws.pucSrcField0 = twoVuy.data();
    ws.ul2vuyOrder = 1;
    ws.pucLumaBlock = luma2;
    ws.pucChromaBlock = chroma2;
    converter.ConvertYuvLinearToYuv(&ws);
    EXPECT_EQ(0, memcmp(luma, luma2, 256));
    EXPECT_EQ(0, memcmp(chroma, chroma2, 256));
}

TEST_F(YuvLinear, TwoFieldSourceInterleavesTheFieldsAndReadsYuyv)
{
    Frame field0(16, 8, 32, 2, 11), field1(16, 8, 32, 2, 12);
    SYuyvToYuvWSpace ws{};
    ws.pucSrcField0 = field0.bytes.data();
    ws.pucSrcField1 = field1.bytes.data();
    ws.pucLumaBlock = luma;
    ws.pucChromaBlock = chroma;
    ws.ulSrcPitch = 32;
    ws.ulSrcLimit0 = ws.ulSrcLimit1 = 32 * 8;
    ws.ul2vuyOrder = 1; // not used by the field path
    ws.pucTechnoHandle = handle;
    converter.ConvertYuvLinearToYuv(&ws);
    for (int k = 0; k < 8; ++k) {
        // Byte 0 is luma in YUYV but Cb in '2vuy', so these checks also show that the order flag
        // set above has no effect.
        EXPECT_EQ(luma[16 * (2 * k)], field0.bytes[32 * k]);
        EXPECT_EQ(luma[16 * (2 * k + 1)], field1.bytes[32 * k]);
    }
}

TEST_F(YuvLinear, D10UnpackerNeverReadsOutsideTheBuffer)
{
    // Only the picture's own lines are allocated: lines above and below must come out black.
    Frame frame(16, 4, 32, 2, 5);
    SYuyvToYuvWSpace ws{};
    ws.pucSrcField0 = frame.bytes.data();
    ws.pucLumaBlock = luma;
    ws.pucChromaBlock = chroma;
    ws.ulSrcPitch = 32;
    ws.lSrcOffset0 = -6 * 32;
    ws.ulSrcLimit0 = 32 * 4;
    ws.pucTechnoHandle = handle;
    converter.ConvertD10YuvLinearToYuv(&ws);
    for (int i = 0; i < 16; ++i) {
        bool inside = i >= 6 && i < 10;
        // Pixel 3 has its luma at byte 2 * 3 = 6. Chroma index 9 is the second Cr, at byte 4 + 3 =
        // 7.
        EXPECT_EQ(luma[16 * i + 3], inside ? frame.bytes[32 * (i - 6) + 6] : 0x10) << i;
        EXPECT_EQ(chroma[16 * i + 9], inside ? frame.bytes[32 * (i - 6) + 7] : 0x80) << i;
    }
}

// Unpacks two neighbouring macroblocks and packs them again in one call, once for each byte order.
// The last part reuses the same workspace for the field packer.
TEST_F(YuvLinear, PackingInvertsUnpackingInEveryLayout)
{
    for (int twoVuy = 0; twoVuy < 2; ++twoVuy) {
        Frame frame(32, 16, 96, 2, 21 + twoVuy);
        alignas(16) uint8_t blocksLuma[512], blocksChroma[512];
        SYuyvToYuvWSpace in{};
        in.pucSrcField0 = frame.bytes.data();
        in.ulSrcPitch = frame.pitch;
        in.ulSrcLimit0 = uint64_t(frame.pitch) * 16;
        in.ul2vuyOrder = static_cast<uint32_t>(twoVuy);
        in.pucTechnoHandle = handle;
        for (int mb = 0; mb < 2; ++mb) {
            // One macroblock is 16 pixels of 2 bytes, so the second starts 32 bytes to the right.
            // Its blocks follow the first's directly, as the packer takes both through one
            // pointer.
            in.lSrcOffset0 = 32 * mb;
            in.pucLumaBlock = blocksLuma + 256 * mb;
            in.pucChromaBlock = blocksChroma + 256 * mb;
            converter.ConvertYuvLinearToYuv(&in);
        }
        std::vector<uint8_t> out(frame.bytes.size(), 0xEE);
        SYuvToYuyvWSpace* ws = nullptr;
        converter.AllocateWSpace(&ws);
        ws->pucDstField0 = out.data();
        ws->pucLumaBlocks = blocksLuma;
        ws->pucChromaBlocks = blocksChroma;
        ws->ulLines = 16;
        ws->ulDstPitch = frame.pitch;
        ws->ul2vuyOrder = static_cast<uint32_t>(twoVuy);
        converter.ConvertYuvToYuvLinear(ws);
        for (int line = 0; line < 16; ++line) {
            // Only the 64 picture bytes are compared, because the source's padding is random and
            // the output's keeps its 0xEE marker.
            EXPECT_EQ(0, memcmp(out.data() + line * 96, frame.bytes.data() + line * 96, 64)) << line;
            EXPECT_EQ(out[line * 96 + 64], 0xEE); // beyond the 32 pixels nothing is written
        }

        // Two field buffers: line 2k to the first field, 2k + 1 to the second, always YUYV.
        std::vector<uint8_t> field0(8 * 64), field1(8 * 64);
        // The destinations and pitch are set anew before the second packer runs, while the blocks
        // and line count are kept from the first.
        ws->pucDstField0 = field0.data();
        ws->pucDstField1 = field1.data();
        ws->ulDstPitch = 64;
        converter.ConvertYuvToYuyvField(ws);
        EXPECT_EQ(field1[64 * 2], blocksLuma[16 * 5]);
        EXPECT_EQ(field0[64 * 3 + 1], blocksChroma[16 * 6]);
        converter.ReleaseWSpace(ws);
    }
}

TEST_F(YuvLinear, AlphaPackerAlternatesAndFlushesWhatItHoldsBack)
{
    // Three pairs (96 pixels) packed in turn then flushed equal one straight 288-byte line.
    alignas(16) uint8_t lumaBlocks[6 * 256], chromaBlocks[6 * 256], alphaBlocks[6 * 256];
    std::mt19937 random(9);
    for (int i = 0; i < 6 * 256; ++i) {
        lumaBlocks[i] = static_cast<uint8_t>(random());
        chromaBlocks[i] = static_cast<uint8_t>(random());
        alphaBlocks[i] = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> out(2 * 320, 0);
    SYuvToYuyvWSpace* ws = nullptr;
    converter.AllocateWSpace(&ws);
    ws->pucDstField0 = out.data();
    ws->ulDstPitch = 320;
    // This first call has no lines to pack and comes before any block pointer is set.
    ws->ulLines = 0;
    converter.ConvertYuvToYuvAlphaLinear(ws);
    ws->ulLines = 2;
    // Each step of 512 covers two macroblocks, or 32 pixels, which take 96 bytes on the line. Only
    // the first two lines of each block are packed.
    for (int pair = 0; pair < 3; ++pair) {
        ws->pucLumaBlocks = lumaBlocks + 512 * pair;
        ws->pucChromaBlocks = chromaBlocks + 512 * pair;
        ws->pucAlphaBlocks = alphaBlocks + 512 * pair;
        converter.ConvertYuvToYuvAlphaLinear(ws);
    }
    // Three pairs are an odd number, so the alternation ends in phase 1 with data still held back,
    // and the line is complete only after the flush.
    EXPECT_EQ(ws->ulAlphaPhase, 1u);
    ws->ulFlushAlpha = 1;
    converter.ConvertYuvToYuvAlphaLinear(ws);
    // The packer moves the destination along the line itself: 3 * 96 = 288 bytes for the three
    // pairs. The caller therefore must not advance it between calls.
    EXPECT_EQ(ws->pucDstField0, out.data() + 288);
    for (int line = 0; line < 2; ++line) {
        for (int x = 0; x < 96; ++x) {
            int mb = x / 16, inMb = x % 16;
            // Pixel 20 lies in macroblock 1 at column 4 and in the third group, at byte 48, so its
            // luma is at 48 + 2 * 4 = 56.
            const uint8_t* group = out.data() + line * 320 + 24 * (x / 8);
            ASSERT_EQ(group[2 * (x % 8)], lumaBlocks[256 * mb + 16 * line + inMb]) << x;
            ASSERT_EQ(group[16 + x % 8], alphaBlocks[256 * mb + 16 * line + inMb]) << x;
            if ((x & 1) == 0) {
                // The byte after an even pixel's luma is the Cb of its pair.
                ASSERT_EQ(group[2 * (x % 8) + 1], chromaBlocks[256 * mb + 16 * line + inMb / 2]) << x;
            }
        }
    }
    converter.ReleaseWSpace(ws);
}
