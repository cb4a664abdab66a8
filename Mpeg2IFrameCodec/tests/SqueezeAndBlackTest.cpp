// The 1920-to-1440 squeeze (both byte orders) and the black fills.
#include "Inline_asm.h"
#include "YUV_Expand.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <vector>

using namespace com_velnor_kdt_SDK;

namespace {

// Scalar model of one squeezed sample from four: 8.8 samples, upper halves of the weighted products.
uint8_t Squeeze(const uint8_t* s, int output)
{
    // Weights in 1/65536 steps: nearly 1, two thirds and one third. Three outputs cover four
    // inputs, so output 1 lies at 4/3 and takes 2/3 of sample 1 and 1/3 of sample 2, while output
    // 2 takes 1/3 of sample 2 and 2/3 of sample 3.
    static const uint32_t first[3] = {0xFFFF, 0xAAAB, 0x5555}, second[3] = {0, 0x5555, 0xAAAB};
    int group = output / 3, phase = output % 3;
    uint32_t a = s[4 * group + phase] << 8;
    uint32_t b = phase == 0 ? 0 : s[4 * group + phase + 1] << 8;
    // Each product is cut to its upper half before the sum, so the result can fall just short: 180
    // becomes 46,080, and times 0xFFFF gives 46,079. Adding 128 before the last shift brings it
    // back to 180.
    uint32_t sum = std::min<uint32_t>(65535, ((a * first[phase]) >> 16) + ((b * second[phase]) >> 16));
    return static_cast<uint8_t>(std::min<uint32_t>(255, (sum + 128) >> 8));
}

// Owns the workspace for one expander: the constructor allocates it and the destructor releases it
// through the same object. Run can be repeated, as it sets the fields it uses each time.
struct SqueezeRun {
    CYuvExpandYuyv expand;
    SYuvSdHdWSpace* ws = nullptr;
    SqueezeRun() { expand.AllocateWSpace(&ws); }
    ~SqueezeRun() { expand.ReleaseWSpace(ws); }
    void Run(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t lines, bool twoVuy)
    {
        // The workspace borrows both buffers for the call. They must hold lines * 3840 and lines *
        // 2880 bytes, since the pitches leave no padding between lines.
        ws->pucSrc0 = in.data();
        ws->pucDst0 = out.data();
        ws->ulSrcWidth = 1920;
        ws->ulSrcLines = lines;
        ws->ulStart = 0;
        ws->ulCount = lines;
        ws->ulSrcPitch = 3840;
        ws->ulDstPitch = 2880;
        ws->ul2vuyOrder = twoVuy ? 1 : 0;
        expand.YuvExpand_1920_x_1080i_To_1440_x_1080i_16_9_yuyv(ws);
    }
};

} // namespace

TEST(Squeeze, MatchesTheScalarModelPerPlaneInBothOrders)
{
    SqueezeRun run;
    for (bool twoVuy : {false, true}) {
        // Fixed seeds make a failure repeatable, and the two orders get different data.
        std::mt19937 random(twoVuy ? 3 : 4);
        std::vector<uint8_t> in(3840 * 2), out(2880 * 2);
        for (uint8_t& b : in)
            b = uint8_t(random());
        run.Run(in, out, 2, twoVuy);
        // '2vuy' stores Cb Y Cr Y and the other order Y Cb Y Cr. In both, Cr comes two bytes after
        // Cb.
        int lumaByte = twoVuy ? 1 : 0, cbByte = twoVuy ? 0 : 1;
        for (int line = 0; line < 2; ++line) {
            std::vector<uint8_t> y(1920), cb(960), cr(960);
            for (int i = 0; i < 1920; ++i)
                y[i] = in[line * 3840 + 2 * i + lumaByte];
            for (int k = 0; k < 960; ++k) {
                cb[k] = in[line * 3840 + 4 * k + cbByte];
                cr[k] = in[line * 3840 + 4 * k + cbByte + 2];
            }
            for (int i = 0; i < 1440; ++i)
                ASSERT_EQ(out[line * 2880 + 2 * i + lumaByte], Squeeze(y.data(), i)) << i;
            // Each chroma plane is squeezed by itself with the same weights as luma, from 960
            // samples to 720; mixing Cb and Cr would shift colours.
            for (int k = 0; k < 720; ++k) {
                ASSERT_EQ(out[line * 2880 + 4 * k + cbByte], Squeeze(cb.data(), k)) << k;
                ASSERT_EQ(out[line * 2880 + 4 * k + cbByte + 2], Squeeze(cr.data(), k)) << k;
            }
        }
    }
}

TEST(Squeeze, ConstantColourComesOutUnchanged)
{
    SqueezeRun run;
    std::vector<uint8_t> in(3840), out(2880);
    for (size_t i = 0; i < in.size(); i += 4) {
        in[i] = 60;      // Cb
        in[i + 1] = 180; // Y
        in[i + 2] = 220; // Cr
        in[i + 3] = 180; // Y
    }
    run.Run(in, out, 1, true);
    // Truncation must not darken a flat area: for 220, output 1 sums 37,546 and 18,773 to 56,319,
    // one short of 56,320, and rounding still gives 220.
    for (size_t i = 0; i < out.size(); i += 4)
        ASSERT_TRUE(out[i] == 60 && out[i + 1] == 180 && out[i + 2] == 220 && out[i + 3] == 180) << i;
}

TEST(BlackFill, EachLayoutWritesItsBlackAndNothingElse)
{
    alignas(16) uint8_t lines[3 * 5888];
    // 0xEE is none of the values the fills write, so a byte that still holds it was not touched.
    std::memset(lines, 0xEE, sizeof(lines));
    // 720 pixels take 1440 bytes in Cb-first order. The second line starts at 1600, and the gap
    // between must stay as it was.
    MakeBlackYuyv_asm(lines, 720, 2, 1600);
    EXPECT_EQ(lines[0], 0x80);
    EXPECT_EQ(lines[1], 0x10);
    EXPECT_EQ(lines[1439], 0x10);
    EXPECT_EQ(lines[1440], 0xEE);
    EXPECT_EQ(lines[1600], 0x80);

    std::memset(lines, 0xEE, sizeof(lines));
    // This fill puts luma first and works in whole steps: 720 / 32 rounds up to 23 steps of 64
    // bytes, so it writes 1472 bytes, 32 past the picture. A line needs room for that.
    MakeBlackYuyv_Fast(lines, 720, 1, 1536);
    EXPECT_EQ(lines[0], 0x10);
    EXPECT_EQ(lines[1], 0x80);
    EXPECT_EQ(lines[1471], 0x80);
    EXPECT_EQ(lines[1472], 0xEE); // 23 steps of 32 pixels

    std::memset(lines, 0xEE, sizeof(lines));
    // Eight pixels form a 24-byte group: 16 bytes of luma and chroma, then 8 of alpha, which black
    // leaves at 0. 1920 pixels make 240 groups, or 5760 bytes.
    MakeBlackYuyvAlpha_asm(lines, 1920, 1, 5888);
    for (int group = 0; group < 240; ++group) {
        const uint8_t* g = lines + 24 * group;
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(g[i], (i & 1) ? 0x80 : 0x10) << group;
        for (int i = 16; i < 24; ++i)
            ASSERT_EQ(g[i], 0) << group;
    }
    EXPECT_EQ(lines[5760], 0xEE);
}
