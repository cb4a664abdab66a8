// Line packings of the five formats, their sizes, and the colour matrices.
#include "Emulator/Pixels.h"

#include <gtest/gtest.h>

#include <random>

namespace EmulatorTest {
namespace {

using namespace Emulator;

// Lines are packed in groups, and a line takes whole groups even for a single pixel: 2 pixels in 4
// bytes for format 0, 16 in 40 for format 1, 6 in 16 for format 3. In format 3, 1280 pixels need
// 213.3 groups, so 214 * 16 = 3424 bytes. Format 4 takes 4 bytes a pixel and has nothing to round.
TEST(PixelTest, BytesPerLineRoundUpToWholeGroups)
{
    struct Case {
        int width, format;
        size_t bytes;
    } cases[] = {{1920, 0, 3840}, {1920, 1, 4800}, {1920, 2, 3840}, {1920, 3, 5120}, {1920, 4, 7680},
                 {720, 1, 1800},  {720, 3, 1920},  {1, 0, 4},       {1, 1, 40},      {1, 3, 16},
                 {1, 4, 4},       {1280, 3, 3424}, {2048, 3, 5472}, {1024, 3, 2736}};
    for (const Case& c : cases)
        EXPECT_EQ(bytesPerLine(c.width, c.format), c.bytes) << c.width << " pixels, format " << c.format;
}

TEST(PixelTest, EachFormatPlacesTheSamplesOfAPixelPair)
{
    const Colour pair[2] = {{400, 200, 600}, {800, 200, 600}};
    // Sized for the largest group: format 1 takes 40 bytes even for two pixels.
    uint8_t out[40] = {};
    // Samples are 10-bit, and the 8-bit formats keep a quarter of the value: luma 400 is stored as
    // 100, chroma 600 as 150.
    packLine(pair, 2, 0, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{100, 50, 200, 150}));  // Y Cb Y Cr
    packLine(pair, 2, 2, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{50, 100, 150, 200}));  // Cb Y Cr Y, '2vuy'
    packLine(pair, 2, 3, out);
    uint32_t words[2];
    memcpy(words, out, 8);
    EXPECT_EQ(words[0], 200u | 400u << 10 | 600u << 20);  // Cb Y Cr in one word
    EXPECT_EQ(words[1] & 0x3FF, 800u);                    // then Y
    packLine(pair, 2, 1, out);
    uint64_t bits;
    memcpy(&bits, out, 8);
    // The fourth sample ends at bit 39, so the shifts need 64-bit constants and the mask keeps 40
    // bits.
    EXPECT_EQ(bits & 0xFFFFFFFFFF, 200u | 400ull << 10 | 600ull << 20 | 800ull << 30);  // a 10-bit stream
}

TEST(PixelTest, UnpackingGivesBackWhatWasPacked)
{
    std::mt19937 random(7);
    for (int format = 0; format < 4; ++format) {
        // 1922 is 2 more than a multiple of both 16 and 6, so formats 1 and 3 end in a partly
        // filled group, while the chroma pairs stay whole.
        int width = 1922;
        std::vector<Colour> line(width);
        for (int x = 0; x < width; x += 2) {
            // 8-bit formats keep multiples of 4; a pair shares its chroma.
            auto sample = [&] { return uint16_t(format % 2 ? random() % 1024 : random() % 256 * 4); };
            line[x] = {sample(), sample(), sample()};
            line[x + 1] = {sample(), line[x].cb, line[x].cr};
        }
        std::vector<uint8_t> bytes(bytesPerLine(width, format));
        packLine(line.data(), width, format, bytes.data());
        std::vector<Colour> back(width);
        unpackLine(bytes.data(), width, format, back.data());
        EXPECT_EQ(back, line) << "format " << format;
    }
    Rgb rgb[2] = {{1, 2, 3}, {250, 128, 0}}, rgbBack[2];
    uint8_t bytes[8];
    packRgbLine(rgb, 2, bytes);
    EXPECT_EQ(bytes[0], 0xFF);
    unpackRgbLine(bytes, 2, rgbBack);
    EXPECT_EQ(rgbBack[1], rgb[1]);
}

TEST(PixelTest, MatricesKeepGreysAndAgreeOnTheirWhite)
{
    for (bool hd : {false, true}) {
        EXPECT_EQ(toColour({255, 255, 255}, hd), kWhite);
        EXPECT_EQ(toColour({0, 0, 0}, hd), kBlack);
        EXPECT_EQ(toRgb(kWhite, hd), (Rgb{255, 255, 255}));
        // Chroma 512 is neutral, so changing the matrix must leave the luma of a grey alone.
        EXPECT_EQ(convertMatrix({502, 512, 512}, hd), (Colour{502, 512, 512}));
    }
    // Through the rounded 10-bit colour, one step off at most.
    Colour converted = convertMatrix(toColour({255, 0, 0}, false), true), red = toColour({255, 0, 0}, true);
    EXPECT_NEAR(converted.y, red.y, 1);
    EXPECT_NEAR(converted.cb, red.cb, 1);
    EXPECT_NEAR(converted.cr, red.cr, 1);
    Picture bars = Picture::bars(80, 2);
    EXPECT_EQ(bars.at(15, 1), toColour({191, 191, 0}, true));  // second bar: yellow
}

}  // namespace
}  // namespace EmulatorTest
