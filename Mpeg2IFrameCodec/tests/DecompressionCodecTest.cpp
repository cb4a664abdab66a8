// The decompression codec: surface and size-pair checks, refused streams, damaged frames, line placement.
#include "DecodeTestSupport.h"

#include "Mpeg2IFrameCodecDecompression.h"

#include <algorithm>
#include <random>

namespace decode_test {
namespace {

// One source and destination pair and the code it must be refused with. `type` and `format` are
// the numeric codes passed to the surfaces. The rows sit close to a limit where they can: a pitch
// of 1456 would hold the 1440 bytes of a 720-pixel line but is below the minimum of 1472, and 3848
// is 8 bytes past a multiple of 16.
struct SurfaceCase {
    const char* name;
    uint32_t type, sourceWidth, sourceHeight;
    uint32_t format, width, height, pitch;
    KvResult expected;
};

// Checks made before anything is decoded; the source bytes do not matter.
const SurfaceCase kSurfaceCases[] = {
    {"PitchBelowMinimum", 25, 720, 480, 54, 720, 480, 1456, KV_ERROR_BAD_PITCH},
    {"AlphaPitchBelowThreeBytesPerPixel", 35, 720, 480, 6, 720, 480, 1472, KV_ERROR_BAD_PITCH},
    {"PitchNotAMultipleOf16", 26, 1920, 1080, 54, 1920, 1080, 3848, KV_ERROR_BAD_PITCH},
    {"HeightsWithoutConversion", 25, 720, 480, 54, 720, 576, 1472, KV_ERROR_UNSUPPORTED_HEIGHT_PAIR},
    {"Hd1080To720", 26, 1920, 1080, 54, 1280, 720, 2560, KV_ERROR_UNSUPPORTED_WIDTH_PAIR},
    {"Hd1080ToSd480", 26, 1920, 1080, 54, 720, 480, 1472, KV_ERROR_UNSUPPORTED_HEIGHT_PAIR},
    {"SdTypeForHdSource", 25, 1920, 1080, 54, 1920, 1080, 3840, KV_ERROR_UNSUPPORTED_DESTINATION_SIZE},
    {"PlainTypeIntoAlpha", 25, 720, 480, 6, 720, 480, 2304, KV_ERROR_BAD_SURFACE_FORMAT},
    {"UnknownSourceHeight", 25, 720, 500, 54, 720, 500, 1472, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
    {"NarrowSdSource", 25, 704, 480, 54, 704, 480, 1472, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
    {"DestinationIsNotPacked422", 25, 720, 480, 5, 720, 480, 1472, KV_ERROR_BAD_SURFACE_FORMAT},
    {"ProxyToSd", 32, 1920, 1080, 54, 720, 486, 1472, KV_ERROR_UNSUPPORTED_WIDTH_PAIR},
};

class SurfaceCheckTest : public ::testing::TestWithParam<SurfaceCase> {};

// The source is 4096 zero bytes, which contain no start code. The expected code can thus only come
// from checks that run before the stream is parsed.
TEST_P(SurfaceCheckTest, RefusesWithThePartsCode)
{
    const SurfaceCase& c = GetParam();
    Decoder decoder;
    std::vector<uint8_t> frame(4096, 0);
    Picture out(c.width, c.height, c.format, c.pitch);
    EXPECT_EQ(decoder.Decode(frame, c.type, c.sourceWidth, c.sourceHeight, out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, SurfaceCheckTest, ::testing::ValuesIn(kSurfaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecompressionCodec, RefusesADestinationSmallerThanItsLinesOrUnaligned)
{
    Decoder decoder;
    std::vector<uint8_t> frame(4096, 0);
    Picture out(720, 480);
    SKvUserBufferSurfaceDescription s = Describe(720, 480, kKvFormatMpeg2Sd, 0, frame.data(), 4096, 3);
    // Declares one line too few, 479 of 480. The memory behind it is complete, so only the
    // declared size can cause the refusal.
    SKvUserBufferSurfaceDescription d = Describe(720, 480, kKvFormat2vuy, out.pitch, out.data, out.pitch * 479, 3);
    ASSERT_EQ(decoder.source()->AssignUserBufferReference(&s), KV_NOERROR);
    ASSERT_EQ(decoder.destination()->AssignUserBufferReference(&d), KV_NOERROR);
    EXPECT_EQ(decoder.codec()->decompressFrame(decoder.source(), decoder.destination()), KV_ERROR_DESTINATION_TOO_SMALL);
    // The size is right again and only the address is off, by 8 from a 16-byte boundary. The
    // source assigned above stays in use. A misaligned destination is reported with the code named
    // after the source.
    d = Describe(720, 480, kKvFormat2vuy, out.pitch, out.data + 8, out.pitch * 480, 3);
    ASSERT_EQ(decoder.destination()->AssignUserBufferReference(&d), KV_NOERROR);
    EXPECT_EQ(decoder.codec()->decompressFrame(decoder.source(), decoder.destination()), KV_ERROR_SOURCE_NOT_ALIGNED);
    EXPECT_EQ(decoder.codec()->decompressFrame(nullptr, decoder.destination()), KV_ERROR_NULL_POINTER);
}

TEST(DecompressionCodec, CreateSurfaceChecksItsArguments)
{
    Decoder decoder;
    // A marker address that is never dereferenced. If it is still there after the refused call,
    // the codec left the caller's pointer alone.
    IKvSurface* surface = reinterpret_cast<IKvSurface*>(0x1);
    EXPECT_EQ(decoder.codec()->createSurface(&surface, static_cast<EKvScanMode>(6)), KV_ERROR_BAD_SCAN_MODE_OR_FACE);
    EXPECT_EQ(surface, reinterpret_cast<IKvSurface*>(0x1));
    EXPECT_EQ(decoder.codec()->createSurface(nullptr, kKvScanModeQuickTime), KV_ERROR_NULL_POINTER);
    ASSERT_EQ(decoder.codec()->createSurface(&surface, static_cast<EKvScanMode>(5)), KV_NOERROR);
    // Released here by hand, because the Decoder only releases its own two surfaces, and before
    // the codec goes away at the end of the scope.
    surface->Release();
}

// The answer depends on the call before, so the order of these checks matters: a matrix asked
// about twice in a row needs setting up only the first time. A null pointer counts as a matrix of
// its own, and going back to it needs a new set-up.
TEST(DecompressionCodec, TheInverseQuantiserIsSetUpOnlyWhenTheMatrixChanges)
{
    Decoder decoder;
    // The method is reached through the concrete class, so the cast relies on
    // createDecompressionCodec returning exactly that class.
    auto* codec = static_cast<Mpeg2IFrameCodecDecompression*>(decoder.codec());
    uint8_t matrix[64], other[64];
    std::fill(std::begin(matrix), std::end(matrix), 20);
    std::fill(std::begin(other), std::end(other), 20);
    // Differs from `matrix` in the last entry only, so a comparison that stopped before all 64
    // bytes would miss the change.
    other[63] = 21;
    EXPECT_TRUE(codec->NeedToCallDequantization(nullptr));
    EXPECT_FALSE(codec->NeedToCallDequantization(nullptr));
    EXPECT_TRUE(codec->NeedToCallDequantization(matrix));
    EXPECT_FALSE(codec->NeedToCallDequantization(matrix));
    EXPECT_TRUE(codec->NeedToCallDequantization(other));
    EXPECT_TRUE(codec->NeedToCallDequantization(nullptr));
}

// ------------------------------------------------------------------ streams of other kinds

struct RefusedStream {
    const char* name;
    // The size the stream is coded at. The decoder is told 720 x 576 in every case, so the 720 x
    // 480 row contradicts its description.
    uint32_t width, height;
    // Placed after the helper's own codec option, which is how the MPEG-1 row replaces the MPEG-2
    // encoder.
    const char* options;
    KvResult expected;
};

const RefusedStream kRefusedStreams[] = {
    {"IntraVlcFormatZero", 720, 576, "-pix_fmt yuv422p -intra_vlc 0", KV_ERROR_UNSUPPORTED_STREAM},
    {"Chroma420", 720, 576, "-pix_fmt yuv420p -intra_vlc 1", KV_ERROR_UNSUPPORTED_STREAM},
    {"Mpeg1", 720, 576, "-c:v mpeg1video -pix_fmt yuv420p", KV_ERROR_UNSUPPORTED_STREAM},
    {"SizeOtherThanTheSource", 720, 480, kIntra422, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
};

class RefusedStreamTest : public ::testing::TestWithParam<RefusedStream> {};

TEST_P(RefusedStreamTest, IsRefusedNotDecodedToGarbage)
{
    if (!FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    const RefusedStream& c = GetParam();
    ScratchDirectory dir;
    FfmpegStream stream;
    // Asserted, so that options FFmpeg rejects show up as a failed set-up and not as a refusal by
    // the decoder.
    ASSERT_TRUE(MakeFfmpegStream(dir, c.width, c.height, c.options, &stream));
    ASSERT_FALSE(stream.frames.empty());
    Decoder decoder;
    Picture out(720, 576);
    EXPECT_EQ(decoder.Decode(stream.frames[0], kKvFormatMpeg2Sd, 720, 576, out), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, RefusedStreamTest, ::testing::ValuesIn(kRefusedStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ damaged frames

class DamagedFrameTest : public ::testing::Test {
protected:
    // One FFmpeg frame for every case of the suite.
    static void SetUpTestSuite()
    {
        // The directory goes away when this function returns; only the bytes copied into `s_frame`
        // remain for the tests.
        ScratchDirectory dir;
        FfmpegStream stream;
        if (FfmpegAvailable() && MakeFfmpegStream(dir, 720, 576, kIntra422, &stream) && !stream.frames.empty())
            s_frame = stream.frames[0];
    }
    void SetUp() override
    {
        // Checked before the assertion below, so a machine without FFmpeg skips, while an FFmpeg
        // that produced no frame fails.
        if (!FfmpegAvailable())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(s_frame.empty());
        frame = s_frame;
    }
    // Decodes into a destination with guard lines around it; nothing outside the picture may change.
    KvResult DecodeGuarded(const std::vector<uint8_t>& bytes)
    {
        // 608 lines are allocated and 576 declared. Moving `data` down 16 lines leaves 16 guard
        // lines on each side, still filled with 0xCD by the constructor. A move by whole lines of
        // 1472 bytes keeps the 16-byte alignment.
        Picture out(720, 576 + 32);
        out.height = 576;
        out.data += 16 * out.pitch;
        const KvResult r = decoder.Decode(bytes, kKvFormatMpeg2Sd, 720, 576, out);
        const auto untouched = [](const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0xCD; }); };
        EXPECT_TRUE(untouched(out.data - 16 * out.pitch, 16 * size_t{out.pitch}));
        EXPECT_TRUE(untouched(out.data + 576 * size_t{out.pitch}, 16 * size_t{out.pitch}));
        return r;
    }

    // Shared by the suite and only read after its set-up; each test damages copies.
    static inline std::vector<uint8_t> s_frame;
    std::vector<uint8_t> frame;
    // One decoder serves all decodes of a test, so state left behind by a damaged frame would show
    // in the next one.
    Decoder decoder;
};

TEST_F(DamagedFrameTest, TruncatedFramesAreReportedDamaged)
{
    // From nothing at all, through fewer bytes than a start code has, to a frame that lacks only
    // its last 200 bytes. The frame must be longer than 200 bytes, or the subtraction would wrap.
    // Which error comes back is left open.
    for (const size_t keep : {size_t{0}, size_t{3}, size_t{40}, size_t{200}, frame.size() / 2, frame.size() - 200}) {
        std::vector<uint8_t> truncated(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(keep));
        EXPECT_NE(DecodeGuarded(truncated), KV_NOERROR) << "kept " << keep << " of " << frame.size();
    }
    EXPECT_EQ(DecodeGuarded(frame), KV_NOERROR) << "the whole frame still decodes after the damaged ones";
}

TEST_F(DamagedFrameTest, CorruptedBytesNeverReachOutsideThePicture)
{
    // The fixed seed gives the same damage on each run, so a failing trial can be repeated.
    std::mt19937 rng(2024);
    int refused = 0;
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<uint8_t> damaged = frame;
        // Between 1 and 8 changes per trial: trial 0 makes one, trial 7 eight, trial 8 one again.
        // The XOR value is 1 to 255, never 0, so each step really alters its byte.
        for (int n = 0; n < 1 + trial % 8; ++n)
            damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
        refused += DecodeGuarded(damaged) != KV_NOERROR;
    }
    // Some damage still decodes as a valid stream, so a single refusal is enough here; what every
    // trial must meet is the guard check in DecodeGuarded.
    EXPECT_GT(refused, 0);
}

TEST_F(DamagedFrameTest, RowsMissingFromTheFrameAreReported)
{
    // Remove the slice start code of the tenth row: the rows after it can no longer be found.
    std::vector<uint8_t> damaged = frame;
    // Slice start codes are 00 00 01 followed by the row number, counted from 1. Overwriting the
    // 01 destroys the code without changing the frame's length or moving any other byte.
    for (size_t i = 0; i + 3 < damaged.size(); ++i)
        if (damaged[i] == 0 && damaged[i + 1] == 0 && damaged[i + 2] == 1 && damaged[i + 3] == 10)
            damaged[i + 2] = 0x80;
    EXPECT_EQ(DecodeGuarded(damaged), KV_ERROR_DAMAGED_STREAM);
}

// ------------------------------------------------------------------ placement of the lines

TEST(DecompressionCodec, A480LineStreamFillsLines5To484OfA486LineDestination)
{
    if (!FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory dir;
    FfmpegStream stream;
    ASSERT_TRUE(MakeFfmpegStream(dir, 720, 480, kIntra422, &stream));
    Decoder decoder;
    Picture padded(720, 486), plain(720, 480);
    ASSERT_EQ(decoder.Decode(stream.frames[0], kKvFormatMpeg2Sd, 720, 480, padded), KV_NOERROR);
    ASSERT_EQ(decoder.Decode(stream.frames[0], kKvFormatMpeg2Sd, 720, 480, plain), KV_NOERROR);
    // Black in '2vuy' byte order: chroma 0x80 and luma 0x10 in turn.
    const uint8_t black[4] = {0x80, 0x10, 0x80, 0x10};
    for (uint32_t y : {0u, 4u, 485u})
        for (uint32_t x = 0; x < 1440; ++x)
            ASSERT_EQ(padded.Line(y)[x], black[x % 4]) << "line " << y;
    // Compared bit for bit, because placing the lines must not change them. Only the 1440 picture
    // bytes count, not the rest of the 1472-byte pitch.
    for (uint32_t y = 0; y < 480; ++y)
        ASSERT_TRUE(std::equal(plain.Line(y), plain.Line(y) + 1440, padded.Line(y + 5))) << "line " << y;
}

TEST(DecompressionCodec, A608LineD10FrameLosesItsFirst32LinesIntoA576LineDestination)
{
    if (!FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory dir;
    FfmpegStream stream;
    ASSERT_TRUE(MakeFfmpegStream(dir, 720, 608, kIntra422, &stream, "testsrc2", 1, true));
    Decoder decoder;
    Picture out(720, 576);
    ASSERT_EQ(decoder.Decode(stream.frames[0], kKvFormatD10, 720, 608, out), KV_NOERROR);
    for (uint32_t y = 0; y < 576; ++y)
        ASSERT_LE(WorstDifference(out.Line(y), stream.reference.data() + size_t{y + 32} * 1440, 1440), 2) << y;
}

TEST(DecompressionCodec, AlphaDestinationOfAStreamWithoutAlphaIsOpaque)
{
    if (!FfmpegAvailable())
        GTEST_SKIP() << "ffmpeg is not installed";
    ScratchDirectory dir;
    FfmpegStream stream;
    ASSERT_TRUE(MakeFfmpegStream(dir, 720, 576, kIntra422, &stream));
    Decoder decoder;
    Picture alpha(720, 576, kKvFormatYuv422Alpha), plain(720, 576);
    // Both decodes use the alpha type on a stream that carries no alpha, so only the destination
    // format differs and the colours can be compared exactly.
    ASSERT_EQ(decoder.Decode(stream.frames[0], kKvFormatMpeg2SdAlpha, 720, 576, alpha), KV_NOERROR);
    ASSERT_EQ(decoder.Decode(stream.frames[0], kKvFormatMpeg2SdAlpha, 720, 576, plain), KV_NOERROR);
    for (uint32_t y = 0; y < 576; y += 7)
        for (uint32_t x = 0; x < 720; ++x) {
            // Eight pixels take 24 bytes: 16 of luma and chroma, then 8 of alpha. Pixel 13 is in
            // the group at byte 24, with its luma at 24 + 10 = 34 and its alpha at 24 + 16 + 5 =
            // 45.
            const uint8_t* group = alpha.Line(y) + 24 * (x / 8);
            const uint8_t* yuyv = group + 2 * (x % 8);
            const uint8_t* twoVuy = plain.Line(y) + 2 * x;
            // The indices cross because luma comes first in each byte pair of the alpha layout and
            // second in '2vuy'.
            ASSERT_EQ(yuyv[0], twoVuy[1]) << y << " " << x;
            ASSERT_EQ(yuyv[1], twoVuy[0]) << y << " " << x;
            ASSERT_EQ(group[16 + x % 8], 0xFF);
        }
}

} // namespace
} // namespace decode_test
