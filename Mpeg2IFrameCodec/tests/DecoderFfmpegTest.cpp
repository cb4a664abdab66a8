// Streams written by FFmpeg decode like FFmpeg's own decoder does (within the mismatch-control difference).
#include "DecodeTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace decode_test {
namespace {

struct FfmpegCase {
    const char* name;
    uint32_t width;
    uint32_t height;
    const char* options;   // extra encoder options
    int frames;            // two where a frame decoded after another one matters
};

// The picture kinds a 4:2:2 intra stream from another encoder can take: field DCT, alternate scan,
// non-linear quantiser scale, higher DC precision, fine and coarse quantisers.
const FfmpegCase kCases[] = {
    {"Ntsc486", 720, 486, "-q:v 2", 2},
    {"Pal576FieldDctAlternateScan", 720, 576, "-q:v 3 -flags +ildct -alternate_scan 1", 2},
    {"Hd1080NonLinearDc10", 1920, 1080, "-q:v 4 -qmax 28 -non_linear_quant 1 -dc 10 -flags +ildct", 1},
    {"Hd1080Coarse", 1920, 1080, "-q:v 24 -dc 9", 1},
};

class DecoderFfmpegTest : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(DecoderFfmpegTest, MatchesFfmpegWithinTwo)
{
    if (!FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed; the cross-check with FFmpeg's decoder is skipped";
    const FfmpegCase& c = GetParam();
    ScratchDirectory dir;
    FfmpegStream stream;
    ASSERT_TRUE(MakeFfmpegStream(dir, c.width, c.height, std::string("-pix_fmt yuv422p -intra_vlc 1 ") + c.options,
                                 &stream, "testsrc2", c.frames, true));
    const auto& frames = stream.frames;
    const auto& reference = stream.reference;
    ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
    const uint32_t type = c.width > 720 ? kKvFormatMpeg2Hd : kKvFormatMpeg2Sd;
    const size_t frameBytes = size_t{2} * c.width * c.height;
    ASSERT_EQ(reference.size(), frames.size() * frameBytes);

    Decoder decoder;
    for (size_t f = 0; f < frames.size(); ++f) {
        // Room for one more macroblock row than the picture has: the partial last row must stay inside it.
        Picture out(c.width, c.height + 16);
        out.height = c.height;
        ASSERT_EQ(decoder.Decode(frames[f], type, c.width, c.height, out), KV_NOERROR) << "frame " << f;
        int worst = 0;
        for (uint32_t y = 0; y < c.height; ++y)
            worst = std::max(worst, WorstDifference(out.Line(y), reference.data() + f * frameBytes + size_t{y} * 2 * c.width,
                                                    2 * c.width));
        EXPECT_LE(worst, 2) << c.name << " frame " << f;
        for (uint32_t y = c.height; y < c.height + 16; ++y)
            ASSERT_TRUE(std::all_of(out.Line(y), out.Line(y) + out.pitch, [](uint8_t b) { return b == 0xCD; }))
                << "line " << y << " below the picture was written";
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderFfmpegTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace decode_test
