// Helpers of the decoder tests: decoding through the public interface, FFmpeg runs, frame splitting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KvCodecInterface.h"

namespace decode_test {

using namespace com_velnor_kdt_SDK;

// A 16-byte-aligned picture buffer with its description.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    // Bytes from one line to the next. It may exceed the bytes that hold pixels: a 720-pixel
    // '2vuy' line uses 1440 of 1472.
    uint32_t pitch = 0;
    uint32_t format = kKvFormat2vuy;
    // Owns the memory that `data` points into. Tests may advance `data` or lower `height`
    // afterwards, which turns the lines left over into guard lines.
    std::vector<uint8_t> storage;
    uint8_t* data = nullptr;

    // A `pitchBytes` of 0 picks the default pitch; other values are taken as they are, so that
    // tests can hand the codec a pitch it must refuse.
    Picture(uint32_t w, uint32_t h, uint32_t format = kKvFormat2vuy, uint32_t pitchBytes = 0)
        : width(w), height(h), format(format)
    {
        // Doubled so that both layouts stay whole numbers: the alpha layout takes 3 bytes per
        // pixel, '2vuy' takes 2.
        const uint32_t bytesPerPixelTimesTwo = format == kKvFormatYuv422Alpha ? 6 : 4;
        // The width is rounded up to a multiple of 32 pixels, and the pitch never falls below
        // 1472. For 720 pixels, 751 / 32 = 23, and 23 * 16 * 4 = 1472 bytes; the same width in the
        // alpha layout gives 23 * 16 * 6 = 2208.
        pitch = pitchBytes != 0 ? pitchBytes : std::max(1472u, (w + 31) / 32 * 16 * bytesPerPixelTimesTwo);
        // The 64 spare bytes cover the shift of up to 15 bytes that aligns `data`. The 0xCD fill
        // lets tests recognise bytes the decoder never wrote.
        storage.assign(size_t{pitch} * h + 64, 0xCD);
        // Moves up to the next 16-byte boundary. An address with remainder 4 moves by 12; with
        // remainder 0 the outer `% 16` turns 16 into 0, so an aligned address stays put.
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
    // `y` is not checked against `height`, and tests rely on that to look at guard lines below the
    // picture. The product is formed in size_t so that it cannot wrap at 32 bits.
    uint8_t* Line(uint32_t y) { return data + size_t{y} * pitch; }
    const uint8_t* Line(uint32_t y) const { return data + size_t{y} * pitch; }
};

// Fills a description that only points at `buffer`, so the memory must outlive its use by the
// surface. Compressed buffers are described with a pitch of 0 and their type as `format`.
inline SKvUserBufferSurfaceDescription Describe(uint32_t width, uint32_t height, uint32_t format, uint32_t pitch,
                                                void* buffer, uint32_t bytes, uint32_t polarity)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof(SKvUserBufferSurfaceDescription);
    d.width = width;
    d.height = height;
    d.memoryLocation = 1;
    d.pitch = pitch;
    d.bitDepth = 8;
    d.bufferSize = bytes;
    d.buffer = buffer;
    d.surfaceFormat = format;
    d.surfaceKind = 1;
    d.polarity = polarity;
    d.faceCount = 1;
    // Chosen by width alone: 720 gives 1, while 1280, 1440 and 1920 give 2.
    d.colorimetry = width > 720 ? 2 : 1;
    return d;
}

// One decompression codec with its two surfaces, as a QuickTime component holds them.
class Decoder {
public:
    Decoder()
    {
        m_codec = createDecompressionCodec();
        m_codec->createSurface(&m_source, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destination, kKvScanModeQuickTime);
    }
    // The surfaces were created through the codec, so they are released before it.
    ~Decoder()
    {
        m_source->Release();
        m_destination->Release();
        m_codec->release();
    }
    // A copy would hold the same three raw pointers and release them a second time.
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // sourceWidth x sourceHeight of compressed type `type` into `out`.
    KvResult Decode(const std::vector<uint8_t>& frame, uint32_t type, uint32_t sourceWidth, uint32_t sourceHeight,
                    Picture& out, uint32_t polarity = kKvPolarityInterlacedFrame)
    {
        SKvUserBufferSurfaceDescription s =
            Describe(sourceWidth, sourceHeight, type, 0, const_cast<uint8_t*>(frame.data()),
                     static_cast<uint32_t>(frame.size()), polarity);
        // The size handed over is pitch times the current `height`. A test that lowers
        // `out.height` therefore also shrinks the buffer the codec is told about, though more
        // memory lies behind it.
        SKvUserBufferSurfaceDescription d = Describe(out.width, out.height, out.format, out.pitch, out.data,
                                                     out.pitch * out.height, polarity);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function and this one returns the codec's result.
        EXPECT_EQ(m_source->AssignUserBufferReference(&s), KV_NOERROR);
        EXPECT_EQ(m_destination->AssignUserBufferReference(&d), KV_NOERROR);
        return m_codec->decompressFrame(m_source, m_destination);
    }

    // Borrowed pointers for tests that call the codec directly; the Decoder still releases them.
    IKvCodecDecompressionInterface* codec() { return m_codec; }
    IKvSurface* source() { return m_source; }
    IKvSurface* destination() { return m_destination; }

private:
    IKvCodecDecompressionInterface* m_codec = nullptr;
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
};

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the size or content.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Coded frames back to back: one frame from each sequence header to the next.
inline std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& stream)
{
    std::vector<size_t> starts;
    // Looks for the bytes 00 00 01 B3. Writing the bound as `i + 3 < size` keeps streams shorter
    // than four bytes from wrapping below zero.
    for (size_t i = 0; i + 3 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB3)
            starts.push_back(i);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t k = 0; k < starts.size(); ++k) {
        // The last frame runs to the end of the stream. With headers at 0 and 5000 in 12000 bytes,
        // the frames have 5000 and 7000 bytes. Bytes ahead of the first header are dropped, and a
        // stream without a header gives no frames.
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        frames.emplace_back(stream.begin() + starts[k], stream.begin() + end);
    }
    return frames;
}

inline bool FfmpegAvailable()
{
    // Static, so the shell command runs once per process however many tests ask.
    static const bool available = std::system("ffmpeg -version > /dev/null 2>&1") == 0;
    return available;
}

// A scratch directory removed with the object.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a modifiable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "mpeg2i-test-XXXXXX").string();
        m_path = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { std::filesystem::remove_all(m_path); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline bool Run(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }

// `frames` frames of an FFmpeg test source coded as MPEG-2 intra frames with `options`, and (when asked for)
// FFmpeg's own decode of them as '2vuy' (uyvy422) frames.
struct FfmpegStream {
    std::vector<std::vector<uint8_t>> frames;
    // The frames lie back to back at 2 * width * height bytes each. Empty unless a reference was
    // asked for.
    std::vector<uint8_t> reference;
};

inline bool MakeFfmpegStream(const ScratchDirectory& dir, uint32_t width, uint32_t height, const std::string& options,
                             FfmpegStream* out, const std::string& source = "testsrc2", int frames = 1,
                             bool reference = false)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const auto m2v = dir.path() / "stream.m2v";
    const auto yuv = dir.path() / "reference.yuv";
    // The first option of an FFmpeg source follows '=', later ones ':'. So "testsrc2" becomes
    // "testsrc2=size=..." and "color=c=0x6090C0" becomes "color=c=0x6090C0:size=...".
    const std::string separator = source.find('=') == std::string::npos ? "=" : ":";
    // `-g 1` makes every frame an intra frame. `options` comes after the codec choice, so a `-c:v`
    // inside it takes precedence.
    const std::string encode = "ffmpeg -v error -y -f lavfi -i " + source + separator + "size=" + size + ":rate=25 -frames:v " +
                               std::to_string(frames) + " -c:v mpeg2video -g 1 " + options + " -f mpeg2video " +
                               m2v.string();
    const std::string decode =
        "ffmpeg -v error -y -i " + m2v.string() + " -f rawvideo -pix_fmt uyvy422 " + yuv.string();
    // The decode runs only when a reference is wanted. On failure `out` is left as it was.
    if (!Run(encode) || (reference && !Run(decode)))
        return false;
    out->frames = SplitFrames(ReadFile(m2v));
    if (reference)
        out->reference = ReadFile(yuv);
    return true;
}

// One frame of `picture` coded by the library's encoder into a `codedWidth` x `codedHeight` surface of `type`.
inline std::vector<uint8_t> EncodeWithLibrary(Picture& picture, uint32_t type, uint32_t codedWidth, uint32_t codedHeight,
                                              uint32_t bitRate, bool progressive)
{
    const uint32_t polarity = progressive ? kKvPolarityProgressiveFrame : kKvPolarityInterlacedFrame;
    IKvCodecCompressionInterface* encoder = createCompressionCodec();
    SKvMpeg2CompressionOptions options{};
    options.size = sizeof options;
    options.bitRate = bitRate;
    options.frameRateCode = 3;
    options.scanMode = 2;
    options.quantScaleMode = 1;
    options.intraDcPrecision = 2;
    options.progressive = progressive ? 1 : 0;
    options.compressionType = type;
    EXPECT_EQ(encoder->setCompressionOption(&options), KV_NOERROR);
    IKvSurface* source = nullptr;
    IKvSurface* coded = nullptr;
    encoder->createSurface(&source, kKvScanModeQuickTime);
    encoder->createSurface(&coded, kKvScanModeQuickTime);
    // Room for 8 MiB of coded data; the vector is cut to the real length once the frame is coded.
    std::vector<uint8_t> frame(8 << 20);
    SKvUserBufferSurfaceDescription in = Describe(picture.width, picture.height, picture.format, picture.pitch,
                                                  picture.data, picture.pitch * picture.height, polarity);
    SKvUserBufferSurfaceDescription out = Describe(codedWidth, codedHeight, type, 0, frame.data(),
                                                   static_cast<uint32_t>(frame.size()), polarity);
    EXPECT_EQ(source->AssignUserBufferReference(&in), KV_NOERROR);
    EXPECT_EQ(coded->AssignUserBufferReference(&out), KV_NOERROR);
    EXPECT_EQ(encoder->compressFrame(source, coded), KV_NOERROR);
    // The coded length is read from the surface, so this has to happen before the surface is
    // released.
    SKvSurfaceDescription produced{};
    produced.size = sizeof produced;
    coded->GetSurfaceDescription(&produced);
    frame.resize(produced.dataSize);
    source->Release();
    coded->Release();
    encoder->release();
    return frame;
}

// The options of a 4:2:2 intra stream as this decoder reads it.
inline const char* kIntra422 = "-pix_fmt yuv422p -intra_vlc 1 -q:v 3";

// Largest absolute difference between bytes at the same position, 0 when `bytes` is 0. Both
// buffers must hold at least `bytes` bytes.
inline int WorstDifference(const uint8_t* a, const uint8_t* b, size_t bytes)
{
    int worst = 0;
    for (size_t i = 0; i < bytes; ++i)
        worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

} // namespace decode_test
