// Every stream kind the library writes decodes back to the picture it was made from.
#include "DecodeTestSupport.h"

#include "Mpeg2IFrameCodecDecompression.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

namespace decode_test {
namespace {

// A picture with smooth gradients and some detail, '2vuy' or the alpha layout (alpha a gradient of its own).
Picture Synthetic(uint32_t width, uint32_t height, uint32_t format)
{
    Picture p(width, height, format);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; x += 2) {
            const auto luma = [&](uint32_t px) {
                return static_cast<uint8_t>(40 + 80 * std::sin(px * 0.013 + y * 0.021) * std::cos(y * 0.007) + 60 +
                                            ((px / 8 + y / 8) % 2) * 12);
            };
            const auto cb = static_cast<uint8_t>(128 + 50 * std::sin(x * 0.009 + y * 0.004));
            const auto cr = static_cast<uint8_t>(128 + 50 * std::cos(x * 0.006 - y * 0.011));
            if (format == kKvFormatYuv422Alpha) {
                uint8_t* group = p.Line(y) + 24 * (x / 8);
                uint8_t* pair = group + 4 * ((x % 8) / 2);
                pair[0] = luma(x);
                pair[1] = cb;
                pair[2] = luma(x + 1);
                pair[3] = cr;
                group[16 + x % 8] = static_cast<uint8_t>((x + y) % 256);
                group[16 + x % 8 + 1] = static_cast<uint8_t>((x + 1 + y) % 256);
            } else {
                uint8_t* pair = p.Line(y) + 2 * x;
                pair[0] = cb;
                pair[1] = luma(x);
                pair[2] = cr;
                pair[3] = luma(x + 1);
            }
        }
    }
    return p;
}

// PSNR over the picture bytes of lines [first, first + lines) of `a` against lines from `aFirst` of `b`.
double Psnr(const Picture& a, uint32_t first, const Picture& b, uint32_t bFirst, uint32_t lines, uint32_t bytes)
{
    double sum = 0;
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < bytes; ++x) {
            const double d = static_cast<double>(a.Line(first + y)[x]) - b.Line(bFirst + y)[x];
            sum += d * d;
        }
    const double mse = sum / (static_cast<double>(lines) * bytes);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct RoundTripCase {
    const char* name;
    uint32_t kind;                    // compression type
    uint32_t width, height;           // the picture encoded
    uint32_t codedWidth, codedHeight; // the encoder's destination surface (and the decoder's source surface)
    uint32_t bitRate;
    bool progressive;
    uint32_t outWidth, outHeight;     // the decoder's destination
    uint32_t compareFirst;            // first decoded line compared with line 0 of the picture
    uint32_t compareLines;
    double minimumPsnr;
};

const RoundTripCase kCases[] = {
    {"Sd480", 25, 720, 480, 720, 480, 50000000, false, 720, 480, 0, 480, 38},
    {"Sd480Into486", 25, 720, 480, 720, 480, 50000000, true, 720, 486, 5, 480, 38},
    {"Sd576", 25, 720, 576, 720, 576, 30000000, false, 720, 576, 0, 576, 36},
    {"D10Of576", 27, 720, 576, 720, 608, 50000000, false, 720, 576, 0, 576, 38},
    {"D10Of486", 27, 720, 486, 720, 512, 50000000, false, 720, 486, 0, 486, 35},
    {"Hd1080", 26, 1920, 1080, 1920, 1080, 100000000, false, 1920, 1080, 0, 1080, 38},
    {"Hd720Progressive", 26, 1280, 720, 1280, 720, 100000000, true, 1280, 720, 0, 720, 38},
    {"Hd1440Of1920ExpandedBack", 26, 1920, 1080, 1440, 1080, 100000000, false, 1920, 1080, 0, 1080, 30},
    {"ProxyOf1080", 32, 1920, 1080, 1920, 1080, 0, false, 1920, 1080, 0, 1080, 20},
    {"ProxyOf1080To1440", 32, 1920, 1080, 1920, 1080, 0, true, 1440, 1080, 0, 0, 0},
    {"ProxyOf720", 32, 1280, 720, 1280, 720, 0, false, 1280, 720, 0, 720, 20},
    {"SdAlpha", 35, 720, 576, 720, 576, 50000000, false, 720, 576, 0, 576, 36},
    {"HdAlpha", 36, 1920, 1080, 1920, 1080, 150000000, false, 1920, 1080, 0, 1080, 36},
};

// One frame of `picture` coded as the case says.
std::vector<uint8_t> Encode(const RoundTripCase& c, Picture& picture)
{
    return EncodeWithLibrary(picture, c.kind, c.codedWidth, c.codedHeight, c.bitRate, c.progressive);
}

bool HasAlpha(uint32_t kind) { return kind == kKvFormatMpeg2SdAlpha || kind == kKvFormatMpeg2HdAlpha; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, DecodesBackToTheEncodedPicture)
{
    const RoundTripCase& c = GetParam();
    const uint32_t pictureFormat = HasAlpha(c.kind) ? kKvFormatYuv422Alpha : kKvFormat2vuy;
    Picture picture = Synthetic(c.width, c.height, pictureFormat);
    const std::vector<uint8_t> frame = Encode(c, picture);
    ASSERT_FALSE(HasFailure());
    Decoder decoder;
    Picture decoded(c.outWidth, c.outHeight, pictureFormat);
    ASSERT_EQ(decoder.Decode(frame, c.kind, c.codedWidth, c.codedHeight, decoded,
                             c.progressive ? kKvPolarityProgressiveFrame : kKvPolarityInterlacedFrame),
              KV_NOERROR);
    if (c.compareLines == 0)
        return; // a size conversion: only its success is checked here
    const uint32_t bytes = c.width * (HasAlpha(c.kind) ? 3 : 2);
    EXPECT_GT(Psnr(decoded, c.compareFirst, picture, 0, c.compareLines, bytes), c.minimumPsnr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTripTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Offset of the first payload byte of the user data with `identifier`, or 0.
size_t UserData(const std::vector<uint8_t>& frame, uint32_t identifier)
{
    const uint8_t pattern[8] = {0, 0, 1, 0xB2, static_cast<uint8_t>(identifier >> 24), static_cast<uint8_t>(identifier >> 16),
                                static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier)};
    const auto at = std::search(frame.begin(), frame.end(), pattern, pattern + 8);
    return at == frame.end() ? 0 : static_cast<size_t>(at - frame.begin()) + 8;
}

TEST(RoundTripIndexes, AFrameWhoseSliceIndexIsWrongIsDecodedByScanningItsSlices)
{
    const RoundTripCase& c = kCases[0];
    Picture picture = Synthetic(c.width, c.height, kKvFormat2vuy);
    const std::vector<uint8_t> frame = Encode(c, picture);
    std::vector<uint8_t> damaged = frame;
    const size_t index = UserData(frame, 0x4A4E3319);
    ASSERT_NE(index, 0u);
    damaged[index + 3 * 5] ^= 0x10; // the size of row 4
    Decoder decoder;
    Picture expected(720, 480), got(720, 480);
    ASSERT_EQ(decoder.Decode(frame, c.kind, 720, 480, expected), KV_NOERROR);
    ASSERT_EQ(decoder.Decode(damaged, c.kind, 720, 480, got), KV_NOERROR);
    for (uint32_t y = 0; y < 480; ++y)
        ASSERT_TRUE(std::equal(expected.Line(y), expected.Line(y) + 1440, got.Line(y))) << "line " << y;
}

TEST(RoundTripIndexes, AlphaRowsThatCannotBeFoundMakeTheFrameDamaged)
{
    const RoundTripCase& c = kCases[std::size(kCases) - 2]; // SdAlpha
    ASSERT_EQ(c.kind, kKvFormatMpeg2SdAlpha);
    Picture picture = Synthetic(c.width, c.height, kKvFormatYuv422Alpha);
    std::vector<uint8_t> frame = Encode(c, picture);
    const size_t index = UserData(frame, 0x4A4E3320);
    ASSERT_NE(index, 0u);
    frame[index + 2 * 3] ^= 0x01; // the size of alpha row 3
    Decoder decoder;
    Picture out(720, 576, kKvFormatYuv422Alpha);
    EXPECT_EQ(decoder.Decode(frame, c.kind, 720, 576, out), KV_ERROR_DAMAGED_STREAM);
}

// Bits go where the picture needs them: a patch of fine detail over a few percent of a calm picture is not
// starved to keep every part of the picture to an equal share, and the frame keeps to its rate.
TEST(RoundTripRate, ADetailedPatchOfACalmPictureGetsTheBitsItNeeds)
{
    Picture picture = Synthetic(1920, 1080, kKvFormat2vuy);
    constexpr uint32_t kLeft = 800, kTop = 400, kWidth = 320, kHeight = 160;
    std::mt19937 random(7);
    for (uint32_t y = kTop; y < kTop + kHeight; ++y)
        for (uint32_t x = 2 * kLeft; x < 2 * (kLeft + kWidth); ++x)
            picture.Line(y)[x] = static_cast<uint8_t>(64 + random() % 128);
    const std::vector<uint8_t> frame = EncodeWithLibrary(picture, kKvFormatMpeg2Hd, 1920, 1080, 60000000, false);
    ASSERT_FALSE(HasFailure());
    Decoder decoder;
    Picture decoded(1920, 1080);
    ASSERT_EQ(decoder.Decode(frame, kKvFormatMpeg2Hd, 1920, 1080, decoded), KV_NOERROR);
    const auto patchPsnr = [&](const Picture& a, const Picture& b) {
        double sum = 0;
        for (uint32_t y = kTop; y < kTop + kHeight; ++y)
            for (uint32_t x = 2 * kLeft; x < 2 * (kLeft + kWidth); ++x) {
                const double d = static_cast<double>(a.Line(y)[x]) - b.Line(y)[x];
                sum += d * d;
            }
        return 10 * std::log10(255.0 * 255.0 * kHeight * 2 * kWidth / sum);
    };
    // 60 Mbit/s at 25 frames a second: 300,000 bytes a frame.
    EXPECT_LE(frame.size(), 303000u);
    EXPECT_GT(Psnr(decoded, 0, picture, 0, 1080, 3840), 45.0);
    EXPECT_GT(patchPsnr(decoded, picture), 30.0);
}

} // namespace
} // namespace decode_test
