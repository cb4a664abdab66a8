// 2 x 2 average and 2 x 2 zoom of packed pictures in both byte orders, against scalar models.
#include "YUV_Planar.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
#include <vector>

using namespace com_velnor_kdt_SDK;

namespace {

// Compares the 2 x 2 average and 2 x 2 zoom of CYuv2YuvPlanar with plain per-byte models, mostly
// on noise, in both byte orders. A test fills a picture, describes it in an stYuyvScale or
// stYuyvZoom, runs the routine and compares the output with ReferenceAverage or ReferenceZoom,
// which find luma and chroma through Order. Two tests use patterns whose result can be worked out
// by hand instead. Avg rounds halves up, and since the models nest it, their order of averaging is
// part of the expected result.
uint8_t Avg(uint8_t a, uint8_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Byte positions of luma and chroma in a pixel pair for each order.
struct Order {
    // True puts chroma on the even bytes (Cb Y Cr Y), false puts luma there (Y Cb Y Cr). With
    // true, luma(1) is byte 3 and chroma(1) is byte 2.
    bool twoVuy;
    int luma(int i) const { return (twoVuy ? 1 : 0) + 2 * i; }     // i = 0, 1 in the pair
    int chroma(int c) const { return (twoVuy ? 0 : 1) + 2 * c; }   // c = 0 Cb, 1 Cr
};

std::vector<uint8_t> Random(size_t bytes, uint32_t seed)
{
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 random(seed);
    std::vector<uint8_t> v(bytes);
    for (uint8_t& b : v)
        b = uint8_t(random());
    return v;
}

// Scalar model of the 2 x 2 average of a picture of `width` x `lines` (lines taken in pairs).
std::vector<uint8_t> ReferenceAverage(const std::vector<uint8_t>& in, int width, int lines, int pitch, Order o)
{
    // The output is packed without padding, whatever the input pitch: width 64 and 12 lines give
    // 32 pixels, or 64 bytes, on each of 6 lines.
    int outWidth = width / 2;
    std::vector<uint8_t> out(size_t(outWidth) * 2 * (lines / 2));
    for (int y = 0; y < lines / 2; ++y) {
        // Averages one byte position down the line pair. This comes before the horizontal average,
        // and both round up, so the steps can't be merged into one sum: for 0, 0 above 1, 0 the
        // columns give 1 and 0 and the result is 1, while (0 + 0 + 1 + 0 + 2) / 4 gives 0.
        auto v = [&](int byte) { return Avg(in[size_t(2 * y) * pitch + byte], in[size_t(2 * y + 1) * pitch + byte]); };
        for (int pair = 0; pair < outWidth / 2; ++pair) {
            uint8_t* p = &out[size_t(y) * outWidth * 2 + 4 * pair];
            for (int i = 0; i < 2; ++i) {
                // For pair 1 and i = 1 this is source pixel 6, in source pair 3, so the output
                // luma averages pixels 6 and 7 at bytes 12 + luma(0) and 12 + luma(1).
                int source = 2 * (2 * pair + i); // the first of the two source pixels
                int sourcePair = source / 2;
                p[o.luma(i)] = Avg(v(4 * sourcePair + o.luma(0)), v(4 * sourcePair + o.luma(1)));
            }
            // Chroma has one sample per pixel pair, so an output pair averages the samples of two
            // neighbouring source pairs, 4 bytes apart.
            for (int c = 0; c < 2; ++c)
                p[o.chroma(c)] = Avg(v(8 * pair + o.chroma(c)), v(8 * pair + 4 + o.chroma(c)));
        }
    }
    return out;
}

// Scalar model of the 2 x 2 zoom.
std::vector<uint8_t> ReferenceZoom(const std::vector<uint8_t>& in, int width, int lines, int pitch, Order o)
{
    // Doubles one line horizontally: source pixels are kept at the even output pixels and averages
    // with the right neighbour go between them.
    auto doubled = [&](int y) {
        std::vector<uint8_t> h(size_t(width) * 4);
        const uint8_t* s = &in[size_t(y) * pitch];
        for (int i = 0; i < width; ++i) {
            // The last pixel has no right neighbour and is averaged with itself, which leaves it
            // unchanged.
            int next = std::min(i + 1, width - 1);
            uint8_t Y = s[4 * (i / 2) + o.luma(i % 2)], N = s[4 * (next / 2) + o.luma(next % 2)];
            h[4 * i + o.luma(0)] = Y;           // output pixel 2i
            h[4 * i + o.luma(1)] = Avg(Y, N);   // output pixel 2i + 1
        }
        // Chroma doubles by pairs, not pixels: source pair k fills output pairs 2k and 2k + 1, at
        // bytes 8k and 8k + 4, and the last pair is repeated.
        for (int k = 0; k < width / 2; ++k) {
            int next = std::min(k + 1, width / 2 - 1);
            for (int c = 0; c < 2; ++c) {
                uint8_t v = s[4 * k + o.chroma(c)], n = s[4 * next + o.chroma(c)];
                h[8 * k + o.chroma(c)] = v;
                h[8 * k + 4 + o.chroma(c)] = Avg(v, n);
            }
        }
        return h;
    };
    std::vector<uint8_t> out(size_t(width) * 4 * 2 * lines);
    size_t outPitch = size_t(width) * 4;
    for (int y = 0; y < lines; ++y) {
        auto h = doubled(y);
        std::copy(h.begin(), h.end(), out.begin() + 2 * y * outPitch);
        // Odd output lines average two lines that are already doubled, so the horizontal rounding
        // comes first here. Below the last line there is nothing, and it is repeated.
        auto below = y + 1 < lines ? doubled(y + 1) : h;
        for (size_t i = 0; i < outPitch; ++i)
            out[(2 * y + 1) * outPitch + i] = y + 1 < lines ? Avg(h[i], below[i]) : h[i];
    }
    return out;
}

} // namespace

TEST(YuvPlanar, AverageMatchesTheScalarModelInBothOrders)
{
    CYuv2YuvPlanar planar;
    for (bool twoVuy : {false, true}) {
        // A line holds 128 bytes of pixels, so the pitch of 160 leaves 32 bytes of noise after
        // each. A routine that stepped by the wrong pitch would pick them up and fail.
        const int width = 64, lines = 12, pitch = 160;
        auto in = Random(size_t(pitch) * lines, twoVuy ? 1 : 2);
        std::vector<uint8_t> out(size_t(width) * (lines / 2), 0);
        stYuyvScale s{};
        s.pucSrc = in.data();
        s.pucDst = out.data();
        s.ulSrcPitch = pitch;
        s.ulDstPitch = width;
        s.ulGroupSkip = pitch;
        // The width is counted in units of 16 source pixels, here 4, and the height below in
        // source lines, 12 for 6 output lines.
        s.ulChunks = width / 16;
        s.ulRemaining = lines;
        s.ulGroupLines = 1;
        s.ulGroupDecrement = 1;
        s.ul2vuyOrder = twoVuy ? 1 : 0;
        planar.YuyvScaleAvg2x2(&s);
        EXPECT_EQ(out, ReferenceAverage(in, width, lines, pitch, Order{twoVuy}));
    }
}

TEST(YuvPlanar, AverageOfAlternatingColumnsRoundsUp)
{
    CYuv2YuvPlanar planar;
    std::vector<uint8_t> in(64 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = ((i / 2) % 2) ? 255 : 0; // alternating pixels in luma and chroma alike
    std::vector<uint8_t> out(32);
    stYuyvScale s{in.data(), out.data(), 64, 32, 64, 2, 2, 1, 1, 1};
    planar.YuyvScaleAvg2x2(&s);
    // In this order luma sits on the odd bytes. Both lines are equal, so the vertical step keeps 0
    // and 255, and the horizontal one gives (0 + 255 + 1) >> 1 = 128, where truncation would give
    // 127.
    for (int i = 0; i < 16; i += 2)
        EXPECT_EQ(out[i + 1], 128) << i;
}

TEST(YuvPlanar, ZoomMatchesTheModelInPlaceAndFromACopy)
{
    CYuv2YuvPlanar planar;
    for (bool twoVuy : {false, true}) {
        const int width = 32, lines = 4, outPitch = width * 4;
        auto original = Random(size_t(width) * 2 * lines, twoVuy ? 5 : 6);
        std::vector<uint8_t> lineTemp(outPitch);
        auto expected = ReferenceZoom(original, width, lines, width * 2, Order{twoVuy});

        std::vector<uint8_t> copyOut(size_t(outPitch) * 2 * lines);
        stYuyvZoom z{original.data(), copyOut.data(), nullptr, width, lines, uint32_t(width * 2), uint32_t(outPitch), 0, twoVuy ? 1u : 0u};
        planar.YuyvZoom2x2(&z, lineTemp.data());
        EXPECT_EQ(copyOut, expected) << twoVuy;

        // In place: the picture sits at the top of the output buffer with the output's pitch.
        std::vector<uint8_t> inPlace(size_t(outPitch) * 2 * lines, 0);
        for (int y = 0; y < lines; ++y)
            std::copy_n(original.begin() + y * width * 2, width * 2, inPlace.begin() + y * outPitch);
        stYuyvZoom same{inPlace.data(), inPlace.data(), nullptr, width, lines, uint32_t(outPitch), uint32_t(outPitch), 0, twoVuy ? 1u : 0u};
        planar.YuyvZoom2x2(&same, lineTemp.data());
        EXPECT_EQ(inPlace, expected) << twoVuy;

        // Two fields: even zoomed lines in the first, odd in the second.
        std::vector<uint8_t> field0(size_t(outPitch) * lines), field1(size_t(outPitch) * lines);
        stYuyvZoom fields{original.data(), field0.data(), field1.data(), width, lines, uint32_t(width * 2), uint32_t(outPitch), 2, twoVuy ? 1u : 0u};
        planar.YuyvZoom2x2(&fields, lineTemp.data());
        for (int y = 0; y < 2 * lines; ++y)
            EXPECT_TRUE(std::equal(expected.begin() + y * outPitch, expected.begin() + (y + 1) * outPitch,
                                   ((y & 1) ? field1 : field0).begin() + (y / 2) * outPitch)) << y;
    }
}

TEST(YuvPlanar, ConstantColourStaysConstantInEveryMode)
{
    CYuv2YuvPlanar planar;
    const int width = 32, lines = 8;
    // Sized for the zoomed picture, 16 lines of 128 bytes, and filled throughout, so it can be
    // read at a pitch of 64 for the average and of 128 for the zoom in place.
    std::vector<uint8_t> picture(size_t(width) * 4 * 2 * lines);
    for (size_t i = 0; i < picture.size(); i += 4) {
        picture[i] = 90;      // Cb
        picture[i + 1] = 150; // Y
        picture[i + 2] = 200; // Cr
        picture[i + 3] = 150; // Y
    }
    std::vector<uint8_t> lineTemp(width * 4), half(size_t(width) * (lines / 2));
    stYuyvScale s{picture.data(), half.data(), uint32_t(width * 2), uint32_t(width), uint32_t(width * 2), 2, lines, 1, 1, 1};
    planar.YuyvScaleAvg2x2(&s);
    // Avg(x, x) is x, so no rounding step may shift the colour, and a swap of luma and chroma
    // would show at once.
    for (size_t i = 0; i < half.size(); i += 4)
        ASSERT_TRUE(half[i] == 90 && half[i + 1] == 150 && half[i + 2] == 200 && half[i + 3] == 150) << i;
    stYuyvZoom z{picture.data(), picture.data(), nullptr, uint32_t(width), uint32_t(lines), uint32_t(width * 4), uint32_t(width * 4), 0, 1};
    planar.YuyvZoom2x2(&z, lineTemp.data());
    for (size_t i = 0; i < picture.size(); i += 4)
        ASSERT_TRUE(picture[i] == 90 && picture[i + 1] == 150 && picture[i + 2] == 200) << i;
}
