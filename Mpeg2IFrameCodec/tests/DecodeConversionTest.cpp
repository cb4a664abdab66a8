// Every size pair with a conversion fills its whole destination: the picture where it belongs, black around it.
#include "DecodeTestSupport.h"
#include "EncodeTestSupport.h"

#include <array>
#include <memory>

namespace decode_test {
namespace {

struct ConversionCase {
    const char* name;
    // The stream: coded by FFmpeg at this size and display aspect when `aspect` is set (for what the library's
    // encoder does not write: SD flagged 16:9, HD flagged 4:3, half-size proxies), else by the library's encoder
    // from a picture of this size (its SD streams are 4:3, its HD streams 16:9).
    uint32_t streamWidth, streamHeight;
    const char* aspect;
    uint32_t type, sourceWidth, sourceHeight;
    uint32_t format, width, height;
    uint32_t polarity;
    // Where the picture lands: lines [top, bottom) and columns [left, right); black elsewhere.
    uint32_t top, bottom, left, right;
};

constexpr uint32_t I = kKvPolarityInterlacedFrame;
constexpr uint32_t P = kKvPolarityProgressiveFrame;

const ConversionCase kCases[] = {
    {"Sd480To1080Anamorphic", 720, 480, "16:9", 25, 720, 480, 54, 1920, 1080, I, 0, 1080, 0, 1920},
    {"Sd480To1080Pillarbox", 720, 480, nullptr, 25, 720, 480, 54, 1920, 1080, I, 0, 1080, 240, 1680},
    {"Sd576To1440Pillarbox", 720, 576, nullptr, 25, 720, 576, 54, 1440, 1080, I, 0, 1080, 180, 1260},
    {"D10608To1440Pillarbox", 720, 576, nullptr, 27, 720, 608, 54, 1440, 1080, I, 0, 1080, 180, 1260},
    {"D10512To1080AlphaLayout", 720, 486, nullptr, 27, 720, 512, 6, 1920, 1080, I, 0, 1080, 240, 1680},
    {"Hd1080To576Anamorphic", 1920, 1080, nullptr, 26, 1920, 1080, 54, 720, 576, I, 0, 576, 0, 720},
    {"Hd1080To486Letterbox", 1920, 1080, "4:3", 26, 1920, 1080, 54, 720, 486, I, 65, 425, 0, 720},
    {"Hd1440To576Letterbox", 1440, 1080, "4:3", 26, 1440, 1080, 54, 720, 576, I, 72, 504, 0, 720},
    {"Hd1440To486Anamorphic", 1920, 1080, nullptr, 26, 1440, 1080, 54, 720, 486, I, 5, 485, 0, 720},
    {"Hd1440To1920", 1920, 1080, nullptr, 26, 1440, 1080, 54, 1920, 1080, I, 0, 1080, 0, 1920},
    {"Hd1920To1440", 1920, 1080, nullptr, 26, 1920, 1080, 54, 1440, 1080, I, 0, 1080, 0, 1440},
    {"HalfProxyTo1920", 960, 540, "16:9", 32, 1920, 1080, 54, 1920, 1080, I, 0, 1080, 0, 1920},
    {"QuarterProxyTo1920Interlaced", 1920, 1080, nullptr, 32, 1920, 1080, 54, 1920, 1080, I, 0, 1080, 0, 1920},
    {"QuarterProxyTo1920Progressive", 1920, 1080, nullptr, 32, 1920, 1080, 54, 1920, 1080, P, 0, 1080, 0, 1920},
    {"QuarterProxyTo1440", 1920, 1080, nullptr, 32, 1920, 1080, 54, 1440, 1080, I, 0, 1080, 0, 1440},
    {"QuarterProxyTo1440AlphaLayout", 1920, 1080, nullptr, 32, 1920, 1080, 6, 1440, 1080, P, 0, 1080, 0, 1440},
    {"HalfProxyTo1280", 640, 360, "16:9", 32, 1280, 720, 54, 1280, 720, I, 0, 720, 0, 1280},
    {"QuarterProxyTo1280", 1280, 720, nullptr, 32, 1280, 720, 54, 1280, 720, I, 0, 720, 0, 1280},
};

// One frame of the case's stream: of one colour, or `textured` (every line different).
std::vector<uint8_t> MakeFrame(const ConversionCase& c, bool textured = false)
{
    if (c.aspect != nullptr) {
        ScratchDirectory dir;
        FfmpegStream stream;
        EXPECT_TRUE(MakeFfmpegStream(dir, c.streamWidth, c.streamHeight,
                                     std::string(kIntra422) + " -aspect " + c.aspect, &stream,
                                     textured ? "testsrc2" : "color=c=0x6090C0"));
        return stream.frames.empty() ? std::vector<uint8_t>{} : stream.frames[0];
    }
    Picture picture(c.streamWidth, c.streamHeight);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; x += 2) {
            const uint8_t luma = textured ? static_cast<uint8_t>(32 + (5 * y + x) % 190) : 132;
            const uint8_t pixels[4] = {156, luma, 103, luma};
            std::copy(pixels, pixels + 4, picture.Line(y) + 2 * x);
        }
    return EncodeWithLibrary(picture, c.type, c.sourceWidth, c.sourceHeight,
                             c.type == kKvFormatMpeg2Proxy ? 0 : (c.sourceWidth > 720 ? 50000000 : 30000000),
                             c.polarity == P);
}

class DecodeConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// {Y, Cb, Cr} of pixel x of a line in '2vuy' or in the alpha layout (with its alpha).
std::array<int, 4> PixelAt(const Picture& p, uint32_t y, uint32_t x)
{
    const uint8_t* line = p.Line(y);
    if (p.format == kKvFormatYuv422Alpha) {
        const uint8_t* group = line + 24 * (x / 8);
        const uint8_t* pair = group + 4 * ((x % 8) / 2);
        return {pair[2 * (x % 2)], pair[1], pair[3], group[16 + x % 8]};
    }
    const uint8_t* pair = line + 4 * (x / 2);
    return {pair[1 + 2 * (x % 2)], pair[0], pair[2], 255};
}

TEST_P(DecodeConversionTest, FillsTheDestinationWithThePictureAndBlack)
{
    const ConversionCase& c = GetParam();
    if (c.aspect != nullptr && !FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed; this stream comes from FFmpeg";
    const std::vector<uint8_t> frame = MakeFrame(c);
    ASSERT_FALSE(frame.empty());
    Decoder decoder;
    Picture out(c.width, c.height, c.format);
    ASSERT_EQ(decoder.Decode(frame, c.type, c.sourceWidth, c.sourceHeight, out, c.polarity), KV_NOERROR);
    const std::array<int, 4> picture = PixelAt(out, (c.top + c.bottom) / 2, (c.left + c.right) / 2);
    EXPECT_GT(picture[0], 40) << "the picture is not black";
    for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
            const std::array<int, 4> pixel = PixelAt(out, y, x);
            const bool inside = y >= c.top && y < c.bottom && x >= c.left && x < c.right;
            bool right = pixel[3] == 255;
            for (int k = 0; k < 3; ++k)
                right = right && (inside ? std::abs(pixel[k] - picture[k]) <= 2 : pixel[k] == (k == 0 ? 16 : 128));
            if (!right)
                FAIL() << (inside ? "picture" : "black") << " expected at line " << y << " column " << x << ": " << pixel[0]
                       << " " << pixel[1] << " " << pixel[2] << " alpha " << pixel[3];
        }
    }
}

// The workers convert bands of the frame at the same time; however many there are, the result is the same.
TEST_P(DecodeConversionTest, SeveralWorkersGiveTheOneWorkerResultBitForBit)
{
    const ConversionCase& c = GetParam();
    if (c.aspect != nullptr && !FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed; this stream comes from FFmpeg";
    const std::vector<uint8_t> frame = MakeFrame(c, true);
    ASSERT_FALSE(frame.empty());
    std::unique_ptr<Decoder> oneWorker;
    {
        encode_test::OneProcessor one;
        oneWorker = std::make_unique<Decoder>();
    }
    Decoder severalWorkers;
    Picture alone(c.width, c.height, c.format), together(c.width, c.height, c.format);
    ASSERT_EQ(oneWorker->Decode(frame, c.type, c.sourceWidth, c.sourceHeight, alone, c.polarity), KV_NOERROR);
    ASSERT_EQ(severalWorkers.Decode(frame, c.type, c.sourceWidth, c.sourceHeight, together, c.polarity), KV_NOERROR);
    for (uint32_t y = 0; y < c.height; ++y)
        ASSERT_TRUE(std::equal(alone.Line(y), alone.Line(y) + alone.pitch, together.Line(y))) << "line " << y;
}

INSTANTIATE_TEST_SUITE_P(Pairs, DecodeConversionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace decode_test
