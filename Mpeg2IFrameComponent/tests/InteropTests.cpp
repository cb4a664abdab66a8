// FFmpeg, an independent implementation, reads what a compression session writes through the compressor (4:2:2,
// intra, 480 lines for 486) at least as well as it reads the codec's own mpeg2i tool on the same pictures; and
// FFmpeg's MPEG-2 4:2:2 intra frames decode through the ICM and the decompressor as FFmpeg decodes them. The
// capture program's path: Standard Compression settings at 100 Mbit/s reach the compressor.
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

using namespace mpeg2_component_test;

struct FrameSize {
    int width, height;
};

namespace {

std::string text(FrameSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::vector<Bytes> pictures(FrameSize size, int count)
{
    std::vector<Bytes> all;
    for (int i = 0; i < count; ++i)
        all.push_back(picture(size.width, size.height, 10 + i));
    return all;
}

Bytes joined(const std::vector<Bytes>& pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// The coded lines of a picture: 480 of 486 (from line 5), else all.
Bytes codedLines(const Bytes& picture, FrameSize size)
{
    if (size.height != 486)
        return picture;
    auto line = static_cast<long>(size.width) * 2;
    return Bytes(picture.begin() + 5 * line, picture.begin() + 485 * line);
}

std::string sizeName(const ::testing::TestParamInfo<FrameSize>& info) { return text(info.param); }

}  // namespace

class Interop : public ::testing::TestWithParam<FrameSize> {
protected:
    static void SetUpTestSuite() { useComponentBundles(); }
};

TEST_P(Interop, SessionFramesDecodeWithFfmpegAtLeastAsWellAsMpeg2i)
{
    FrameSize size = GetParam();
    bool sd = size.width <= 720;
    int32_t bitsPerSecond = sd ? 50'000'000 : 100'000'000;
    std::vector<Bytes> sources = pictures(size, 3);
    std::vector<EncodedFrame> frames = encodeThroughSession(sources, size.width, size.height, bitsPerSecond / 8);
    ASSERT_EQ(3u, frames.size());
    Bytes stream;
    for (const EncodedFrame& frame : frames)
        stream.insert(stream.end(), frame.data.begin(), frame.data.end());
    std::string name = "session-" + text(size);

    std::string probe = probeWithFfmpeg(stream, name);
    EXPECT_NE(std::string::npos, probe.find("pix_fmt=yuv422p")) << probe;
    EXPECT_NE(std::string::npos, probe.find("height=" + std::to_string(sd ? 480 : size.height))) << probe;
    size_t intra = 0;
    for (size_t at = probe.find("pict_type=I"); at != std::string::npos; at = probe.find("pict_type=I", at + 1))
        ++intra;
    EXPECT_EQ(3u, intra) << probe;

    Bytes coded;
    for (const Bytes& source : sources) {
        Bytes lines = codedLines(source, size);
        coded.insert(coded.end(), lines.begin(), lines.end());
    }
    Bytes decoded = decodeWithFfmpeg(stream, name);
    ASSERT_EQ(coded.size(), decoded.size());
    double ours = psnr(coded, decoded);

    std::string raw = temporaryPath(name + ".uyvy"), reference = temporaryPath(name + "-mpeg2i.m2v");
    writeFile(raw, joined(sources));
    ASSERT_TRUE(run("'" + std::string(MPEG2I_PATH) + "' encode -s " + text(size) + " -r 30000/1001 -p -b "
        + std::to_string(bitsPerSecond) + " -z zigzag -u iso -c 8 '" + raw + "' '" + reference + "'"));
    Bytes floorDecoded = decodeWithFfmpeg(readFile(reference), name + "-mpeg2i");
    ASSERT_EQ(coded.size(), floorDecoded.size());
    double floor = psnr(coded, floorDecoded);
    RecordProperty("psnr", std::to_string(ours));
    RecordProperty("mpeg2i_psnr", std::to_string(floor));
    // Workers share tracks by timing, so two encodings of the same pictures differ by hundredths of a dB.
    EXPECT_GE(ours, floor - 0.25) << "mpeg2i: " << floor << " dB";
    EXPECT_GT(ours, 35.0);
}

// FFmpeg codes 720x480 for NTSC; the description says 486 lines, which the decompressor draws from line 5.
TEST_P(Interop, FfmpegFramesDecodeThroughTheIcmAsFfmpegDecodesThem)
{
    FrameSize size = GetParam();
    FrameSize coded{size.width, size.height == 486 ? 480 : size.height};
    std::vector<Bytes> sources = pictures(coded, 3);
    std::string name = "ffmpeg-" + text(size);
    std::string raw = temporaryPath(name + ".uyvy"), encoded = temporaryPath(name + ".m2v");
    writeFile(raw, joined(sources));
    ASSERT_TRUE(run(std::string(FFMPEG_PATH) + " -nostdin -v error -y -f rawvideo -pix_fmt uyvy422 -s "
        + text(coded) + " -r 30000/1001 -i '" + raw + "' -c:v mpeg2video -pix_fmt yuv422p -g 1 -intra_vlc 1"
        + " -b:v 50M -f mpeg2video '" + encoded + "'"));
    Bytes stream = readFile(encoded);
    Bytes reference = decodeWithFfmpeg(stream, name);
    std::vector<Bytes> frames = splitAtSequenceHeaders(stream);
    ASSERT_EQ(3u, frames.size());
    size_t frameBytes = size_t(coded.width) * coded.height * 2;
    ASSERT_EQ(3 * frameBytes, reference.size());

    ImageDescriptionHandle description
        = newDescription(size.width <= 720 ? 'QNES' : 'Q701', size.width, size.height, 0);
    Destination destination(size.width, size.height, size.width * 2);
    Sequence sequence(description, destination);
    ASSERT_EQ(noErr, sequence.begun());
    int first = size.height == 486 ? 5 : 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(noErr, sequence.decode(frames[i])) << i;
        Bytes ffmpeg(reference.begin() + long(i * frameBytes), reference.begin() + long((i + 1) * frameBytes));
        int difference = largestDifference(ffmpeg, destination.picture(first, coded.height, size.width));
        EXPECT_LE(difference, 2) << i;
        RecordProperty("largest_difference_" + std::to_string(i), difference);
    }
    DisposeHandle(reinterpret_cast<Handle>(description));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Interop, ::testing::Values(FrameSize{1920, 1080}, FrameSize{720, 486}), sizeName);

// The capture program records through Standard Compression: its settings for 'Q701' at 100 Mbit/s, stored as an
// atom container and applied again at the next start, become the session's options; frames handed over as it
// hands them (a display time, no duration) come out, each within that rate's budget.
TEST(CapturePath, StandardCompressionAt100MbitsASecondCodesFramesWithinTheirBudget)
{
    useComponentBundles();
    ComponentInstance chooser = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(StandardCompressionType, StandardCompressionSubType, &chooser));
    SCSpatialSettings spatial{'Q701', nullptr, 24, codecNormalQuality};
    SCTemporalSettings temporal{codecNormalQuality, Fixed(29.97 * 65536), 1};
    SCDataRateSettings dataRate{12'500'000, 0, 0, 0};
    ASSERT_EQ(noErr, SCSetInfo(chooser, scSpatialSettingsType, &spatial));
    ASSERT_EQ(noErr, SCSetInfo(chooser, scTemporalSettingsType, &temporal));
    ASSERT_EQ(noErr, SCSetInfo(chooser, scDataRateSettingsType, &dataRate));
    QTAtomContainer stored = nullptr;
    ASSERT_EQ(noErr, SCGetSettingsAsAtomContainer(chooser, &stored));
    CloseComponent(chooser);

    ComponentInstance standard = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(StandardCompressionType, StandardCompressionSubType, &standard));
    long preferences = scAllowEncodingWithCompressionSession;
    SCSetInfo(standard, scPreferenceFlagsType, &preferences);
    ASSERT_EQ(noErr, SCSetSettingsFromAtomContainer(standard, stored));
    QTDisposeAtomContainer(stored);
    ICMCompressionSessionOptionsRef options = nullptr;
    ASSERT_EQ(noErr, SCCopyCompressionSessionOptions(standard, &options));
    CloseComponent(standard);

    Session session(1920, 1080, options);
    ICMCompressionSessionOptionsRelease(options);
    ASSERT_EQ(noErr, session.created());
    for (int i = 0; i < 2; ++i) {
        CVPixelBufferRef buffer = pixelBufferOf(picture(1920, 1080, i), 1920, 1080);
        ASSERT_EQ(noErr, session.encode(buffer, i * 100, false));
        CVPixelBufferRelease(buffer);
    }
    ASSERT_EQ(noErr, session.completeAll());
    ASSERT_EQ(2u, session.emitted.size());
    // 29.97 is budgeted as 30 frames a second; the headers come on top of the pictures' budget.
    const double budget = 100'000'000.0 / 8 / 30;
    for (const EncodedFrame& frame : session.emitted) {
        EXPECT_LE(double(frame.data.size()), budget * 1.01);
        EXPECT_GT(double(frame.data.size()), budget * 0.5);
    }
}
