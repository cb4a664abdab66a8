// The host's pixel conversions: Y'CbCr packings, RGB by the 601 and 709 matrices, nearest-pixel scaling, and the
// sizes it refuses.
#include "Pixels.h"

#include <PremiereHost/PlayerInterface.h>

#include <gtest/gtest.h>

#include <vector>

using namespace PremiereHost;

namespace {

// Checks the pixel conversions from bytes to bytes: convert reads a packed image into a Picture,
// scales it and writes it in another format, and the tests compare the result with known values.
// The sizes and formats that must be refused are tried on readPicture and writePicture directly.
// Rows have the minimum length on both sides, so callers must supply exactly packed source bytes.
std::vector<uint8_t> convert(uint32_t from, int w, int h, std::vector<uint8_t> src, uint32_t to, int dw, int dh)
{
    // RGB formats carry no matrix of their own, so a 709 format on either side decides for both
    // steps.
    bool rec709 = isRec709Format(from) || isRec709Format(to);
    Picture picture;
    EXPECT_TRUE(readPicture(from, w, h, minimumRowBytes(from, w), src.data(), rec709, picture));
    std::vector<uint8_t> out(size_t(minimumRowBytes(to, dw)) * size_t(dh));
    EXPECT_TRUE(writePicture(scaledPicture(std::move(picture), dw, dh), to, minimumRowBytes(to, dw), out.data(), rec709));
    return out;
}

}  // namespace

TEST(Pixels, RGBBecomesVideoRangeYCbCrByTheMatrixOfTheOtherSide)
{
    // A UYVY group holds U, Y, V, Y for two pixels. For red, 709 gives Y = 16 + 0.2126 x 219,
    // about 63, where 601 gives 16 + 0.299 x 219, about 81.
    struct Case {
        std::vector<uint8_t> bgra;
        uint32_t to;
        std::vector<uint8_t> uyvy;
    } cases[] = {
        {{255, 255, 255, 255}, kPlayerFormatUYVY, {128, 235, 128, 235}},
        {{0, 0, 0, 255}, kPlayerFormatUYV7, {128, 16, 128, 16}},
        {{0, 0, 255, 255}, kPlayerFormatUYVY, {90, 81, 240, 81}},   // red, 601
        {{0, 0, 255, 255}, kPlayerFormatUYV7, {102, 63, 240, 63}},  // red, 709
    };
    for (const Case& c : cases) {
        // The pixel is doubled because one group of 4:2:2 covers two; equal neighbours keep the
        // chroma average from changing the color.
        std::vector<uint8_t> two = c.bgra;
        two.insert(two.end(), c.bgra.begin(), c.bgra.end());
        EXPECT_EQ(convert(kPlayerFormatBGRA, 2, 1, two, c.to, 2, 1), c.uyvy) << fourCCText(c.to);
    }
    // And back: white stays white.
    EXPECT_EQ(convert(kPlayerFormatUYVY, 2, 1, {128, 235, 128, 235}, kPlayerFormatBGRA, 1, 1),
              (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(Pixels, FourFourFourBecomesFourTwoTwoWithPairsOfChromaAveraged)
{
    // VUYA: V, U, Y, A per pixel.
    std::vector<uint8_t> vuya = {200, 100, 50, 255, 202, 104, 60, 255};
    // U is (100 + 104) / 2 = 102 and V is (200 + 202) / 2 = 201, while each pixel keeps its own Y,
    // 50 and 60.
    EXPECT_EQ(convert(kPlayerFormatVUYA, 2, 1, vuya, kPlayerFormatUYV7, 2, 1), (std::vector<uint8_t>{102, 50, 201, 60}));
    // On the way back both pixels receive the pair's U and V, and alpha is filled in as 255.
    EXPECT_EQ(convert(kPlayerFormatUYVY, 2, 1, {102, 50, 201, 60}, kPlayerFormatvuya, 2, 1),
              (std::vector<uint8_t>{201, 102, 50, 255, 201, 102, 60, 255}));
}

TEST(Pixels, ScalingTakesTheNearestPixelAndSizesAreChecked)
{
    std::vector<uint8_t> vuya;
    for (uint8_t y : {10, 20, 30, 40, 50, 60, 70, 80})  // 4 x 2
        vuya.insert(vuya.end(), {128, 128, y, 255});
    // Halving both sides keeps columns 0 and 2 of row 0, so 10 and 30; averaging 2 x 2 blocks
    // would give 35 for the first.
    std::vector<uint8_t> half = convert(kPlayerFormatVUYA, 4, 2, vuya, kPlayerFormatVUYA, 2, 1);
    EXPECT_EQ(half[2], 10);
    EXPECT_EQ(half[6], 30);

    Picture picture;
    uint8_t bytes[64] = {};
    // Four pixels of four bytes need 16 per row, one more than offered.
    EXPECT_FALSE(readPicture(kPlayerFormatVUYA, 4, 2, 15, bytes, false, picture));   // rows too short
    EXPECT_FALSE(readPicture(PLAYER_FOURCC('v', '2', '1', '0'), 4, 2, 64, bytes, false, picture));
    EXPECT_FALSE(readPicture(kPlayerFormatVUYA, 0, 2, 16, bytes, false, picture));
    EXPECT_FALSE(readPicture(kPlayerFormatVUYA, 4, 2, 16, nullptr, false, picture));
    EXPECT_EQ(minimumRowBytes(kPlayerFormatUYVY, 3), 8);  // an odd width takes a whole pair
    // Four pixels are two groups of four bytes, so a row of 7 is one byte short.
    EXPECT_FALSE(writePicture(Picture(4, 1, Yuva{16, 128, 128, 255}), kPlayerFormatUYVY, 7, bytes, false));
}
