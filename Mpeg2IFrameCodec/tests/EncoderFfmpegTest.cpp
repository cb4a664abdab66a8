// Interop: FFmpeg, an independent decoder, reads every kind of frame the encoder writes (alpha aside).
#include "EncodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace encode_test;

namespace {

// Encodes generated pictures, hands the stream to the ffmpeg program and compares what comes back
// with the source. FindFfmpeg walks PATH for the program, and the fixture skips its tests when the
// result is empty. DecodeWithFfmpeg passes data through files named after the case and returns
// exit status, log and pixels together. The tests check the pixel count before they index the
// pixels, because a failed decode can leave that vector empty.
std::string FindFfmpeg()
{
    const char* path = std::getenv("PATH");
    std::string paths = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        // For "/usr/bin:/bin" the first pass takes characters 0 to 7; the second starts at 9,
        // where no colon is left and the rest of the string is the entry.
        std::string candidate = paths.substr(start, end == std::string::npos ? std::string::npos : end - start) + "/ffmpeg";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

struct Decoded {
    bool ok = false;
    std::string log;
    std::vector<uint8_t> pixels; // '2vuy'
};

// Decodes an elementary stream with FFmpeg, failing on the first error it reports.
Decoded DecodeWithFfmpeg(const std::string& ffmpeg, const std::vector<uint8_t>& stream, const std::string& name)
{
    // One folder per process: test runs of other checkouts may share the temporary folder.
    std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("mpeg2i-interop-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path in = dir / (name + ".m2v"), out = dir / (name + ".raw"), log = dir / (name + ".log");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    // -v error keeps the log empty on success, which the tests check; -y replaces files of an
    // earlier run, as -nostdin rules out a prompt. uyvy422 has the byte order of '2vuy', so
    // samples compare directly.
    std::string command = ffmpeg + " -nostdin -v error -xerror -y -f mpegvideo -i '" + in.string() +
                          "' -f rawvideo -pix_fmt uyvy422 '" + out.string() + "' 2> '" + log.string() + "'";
    Decoded d;
    d.ok = std::system(command.c_str()) == 0;
    std::ifstream logFile(log);
    d.log.assign(std::istreambuf_iterator<char>(logFile), {});
    std::ifstream raw(out, std::ios::binary);
    d.pixels.assign(std::istreambuf_iterator<char>(raw), {});
    return d;
}

// PSNR over every sample of `lines` lines of `width` pixels, the decoded picture starting `offset` lines down.
double Psnr(const Frame& source, const std::vector<uint8_t>& decoded, uint32_t width, uint32_t lines, uint32_t offset, uint32_t sourceFirst = 0)
{
    double error = 0;
    for (uint32_t y = 0; y < lines; ++y) {
        // The source steps by its pitch, the decoded picture by its bare width: 1472 against 1440
        // bytes for 720 pixels.
        const uint8_t* a = source.data + size_t(y + sourceFirst) * source.pitch;
        const uint8_t* b = decoded.data() + size_t(y + offset) * width * 2;
        for (uint32_t i = 0; i < width * 2; ++i)
            error += (a[i] - b[i]) * (a[i] - b[i]);
    }
    double mse = error / (double(lines) * width * 2);
    // Equal pictures would divide by zero, so they count as 99 dB. A limit of 40 dB allows a mean
    // squared error of about 6.5, and 38 dB about 10.3.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class FfmpegInterop : public testing::Test {
protected:
    void SetUp() override
    {
        ffmpeg = FindFfmpeg();
        if (ffmpeg.empty())
            GTEST_SKIP() << "ffmpeg is not installed: the interop tests need it as the independent decoder";
    }
    std::string ffmpeg;
};

} // namespace

TEST_F(FfmpegInterop, DecodesEveryStandardSizeWithinThePsnrOfItsRate)
{
    struct Case {
        const char* name;
        uint32_t width, height, type, bitRate, codedHeight, sourceFirst;
        bool progressive;
        double minimumPsnr;
    };
    const Case cases[] = {
        {"sd486i", 720, 486, kKvFormatMpeg2Sd, 50000000, 480, 5, false, 40},
        {"sd480p", 720, 480, kKvFormatMpeg2Sd, 30000000, 480, 0, true, 38},
        {"sd576i", 720, 576, kKvFormatMpeg2Sd, 50000000, 576, 0, false, 40},
        {"hd720p", 1280, 720, kKvFormatMpeg2Hd, 80000000, 720, 0, true, 38},
        {"hd1080i", 1920, 1080, kKvFormatMpeg2Hd, 100000000, 1080, 0, false, 38},
        {"hd1080p", 1920, 1080, kKvFormatMpeg2Hd, 100000000, 1080, 0, true, 38},
    };
    for (const Case& c : cases) {
        Encoder e;
        SKvMpeg2CompressionOptions o = Options(c.type, c.bitRate, 5, c.progressive);
        ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
        Frame source = MakePicture(c.width, c.height);
        std::vector<uint8_t> stream;
        uint32_t polarity = c.progressive ? kKvPolarityProgressiveFrame : kKvPolarityInterlacedFrame;
        ASSERT_EQ(e.Encode(source, c.type, c.width, c.codedHeight, 4 << 20, &stream, polarity), KV_NOERROR) << c.name;
        Decoded d = DecodeWithFfmpeg(ffmpeg, stream, c.name);
        EXPECT_TRUE(d.ok && d.log.empty()) << c.name << ": " << d.log;
        ASSERT_EQ(d.pixels.size(), size_t(c.width) * c.codedHeight * 2) << c.name;
        EXPECT_GE(Psnr(source, d.pixels, c.width, c.codedHeight, 0, c.sourceFirst), c.minimumPsnr) << c.name;
    }
}

TEST_F(FfmpegInterop, D10FramesDecodeWithTheSourceBelowTheBlankingLines)
{
    struct Case {
        uint32_t sourceHeight, codedHeight, firstLine, size;
    };
    // At 50000000 bits per second a frame has 50000000 / 8 / 30 = 208333 bytes with rate code 5,
    // and 250000 at the 25 frames of code 3.
    for (Case c : {Case{486, 512, 27, 208333}, Case{576, 608, 32, 250000}}) {
        Encoder e;
        SKvMpeg2CompressionOptions o = Options(kKvFormatD10, 50000000, c.sourceHeight == 576 ? 3 : 5);
        ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
        Frame source = MakePicture(720, c.sourceHeight);
        std::vector<uint8_t> stream;
        ASSERT_EQ(e.Encode(source, kKvFormatD10, 720, c.codedHeight, 300000, &stream), KV_NOERROR);
        EXPECT_EQ(stream.size(), c.size);
        Decoded d = DecodeWithFfmpeg(ffmpeg, stream, "d10-" + std::to_string(c.codedHeight));
        EXPECT_TRUE(d.ok && d.log.empty()) << d.log;
        ASSERT_EQ(d.pixels.size(), size_t(720) * c.codedHeight * 2);
        uint32_t lines = std::min(c.sourceHeight, c.codedHeight - c.firstLine);
        EXPECT_GE(Psnr(source, d.pixels, 720, lines, c.firstLine), 38);
        EXPECT_EQ(d.pixels[1], 0x10) << "the blanking lines above the picture are black";
    }
}

// A flat picture needs no scaled reference: averaging equal samples gives the same value, so
// decoded samples can be held against the input colour.
TEST_F(FfmpegInterop, ConstantColourSurvivesTheSqueezeAndTheProxies)
{
    struct Case {
        const char* name;
        uint32_t width, height, type, codedWidth, codedHeight, bitRate;
    };
    const Case cases[] = {
        {"squeeze", 1920, 1080, kKvFormatMpeg2Hd, 1440, 1080, 50000000},
        {"proxy1080", 1920, 1080, kKvFormatMpeg2Proxy, 480, 270, 0},
        {"proxy720", 1280, 720, kKvFormatMpeg2Proxy, 320, 180, 0},
    };
    for (const Case& c : cases) {
        Encoder e;
        SKvMpeg2CompressionOptions o = Options(c.type, c.bitRate);
        ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
        Frame source = MakeConstant(c.width, c.height, 180, 60, 220);
        std::vector<uint8_t> stream;
        // A proxy is requested at the source size and comes out at a quarter of it each way,
        // 1920x1080 as 480x270; the squeeze asks for its coded width directly.
        uint32_t destinationWidth = c.type == kKvFormatMpeg2Proxy ? c.width : c.codedWidth;
        ASSERT_EQ(e.Encode(source, c.type, destinationWidth, c.height, 4 << 20, &stream), KV_NOERROR) << c.name;
        Decoded d = DecodeWithFfmpeg(ffmpeg, stream, c.name);
        EXPECT_TRUE(d.ok && d.log.empty()) << c.name << ": " << d.log;
        ASSERT_EQ(d.pixels.size(), size_t(c.codedWidth) * c.codedHeight * 2) << c.name;
        // Four bytes are one pixel pair, Cb Y Cr Y, of which the first Y is checked. The first
        // sample off by more than 2 ends the test, which avoids a flood of failures.
        for (size_t i = 0; i < d.pixels.size(); i += 4) {
            ASSERT_NEAR(d.pixels[i], 60, 2) << c.name << " Cb at " << i;
            ASSERT_NEAR(d.pixels[i + 1], 180, 2) << c.name << " Y at " << i;
            ASSERT_NEAR(d.pixels[i + 2], 220, 2) << c.name << " Cr at " << i;
        }
    }
}
