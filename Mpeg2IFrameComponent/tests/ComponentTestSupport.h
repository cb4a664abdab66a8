// What the component tests share: the bundle on the QuickTime search path, pictures, calls by selector, frames
// encoded through a compression session and decoded through a decompression sequence, and FFmpeg as a tool.
#pragma once

#include <QuickTime/QuickTime.h>
#include <QuickTimeTesting/CallSelector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mpeg2_component_test {

using Bytes = std::vector<uint8_t>;

// Puts the build's QuickTime bundles on the search path (before the first Component Manager call).
void useComponentBundles();

// An exported function of the bundle's executable (loaded as the Component Manager loads it); null when missing.
void* bundleEntry(const char* name);

// A '2vuy' picture with gradients, edges and texture, different for each seed; rows of width x 2 bytes.
Bytes picture(int width, int height, int seed);

// PSNR of the luma and chroma samples of two '2vuy' pictures (rows of width x 2 bytes), in dB.
double psnr(const Bytes& a, const Bytes& b);
// The largest difference of one sample.
int largestDifference(const Bytes& a, const Bytes& b);

using QuickTimeTesting::callSelector;

// Options with an expected frame rate and an average data rate (bytes a second); the caller releases them.
ICMCompressionSessionOptionsRef sessionOptions(Fixed frameRate, int32_t bytesPerSecond);

// A '2vuy' pixel buffer as the compressor's attributes ask (rows aligned to 128 bytes), holding the picture.
CVPixelBufferRef pixelBufferOf(const Bytes& pixels, int width, int height);

struct EncodedFrame {
    Bytes data;
    MediaSampleFlags flags = 0;
    ICMFrameType type = 0;
    TimeValue64 displayTime = 0;
};

// A compression session of codec 'Q701' that keeps what it emits.
class Session {
public:
    Session(int width, int height, ICMCompressionSessionOptionsRef options);
    ~Session();
    OSStatus created() const { return m_created; }
    // With a display duration of 100, or, as the capture program does, with the display time alone.
    OSStatus encode(CVPixelBufferRef pixels, TimeValue64 time, bool withDuration = true);
    OSStatus completeAll();
    ImageDescriptionHandle description() const;  // the session's copy, disposed of with it
    std::vector<EncodedFrame> emitted;

private:
    static OSStatus keep(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*);

    ICMCompressionSessionRef m_session = nullptr;
    ImageDescriptionHandle m_description = nullptr;
    OSStatus m_created;
};

// Encodes the pictures through a session (at 29.97 frames a second) and gives the frames.
std::vector<EncodedFrame> encodeThroughSession(const std::vector<Bytes>& pictures, int width, int height,
    int32_t bytesPerSecond, ImageDescriptionHandle* descriptionOut = nullptr);

// A description of the codec type and size, for frames that come from elsewhere; the caller disposes of it.
ImageDescriptionHandle newDescription(CodecType type, int width, int height, long dataSize);

// A '2vuy' world over its own rows (rowBytes per row) that a decompression sequence draws into.
class Destination {
public:
    Destination(int width, int height, long rowBytes);
    ~Destination();
    GWorldPtr world = nullptr;
    Bytes rows;
    long rowBytes;
    // The picture's rows without their padding.
    Bytes picture(int firstRow, int count, int width) const;
};

// A decompression sequence of the description into the destination.
class Sequence {
public:
    Sequence(ImageDescriptionHandle description, Destination& destination);
    ~Sequence();
    OSErr begun() const { return m_begun; }
    OSErr decode(const Bytes& frame);

private:
    ImageSequence m_id = 0;
    OSErr m_begun;
};

// FFmpeg and the codec library's mpeg2i tool, run on files of a folder of this process.
std::string temporaryPath(const std::string& name);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool run(const std::string& command);
// FFmpeg's decode of an MPEG-2 elementary stream into '2vuy'.
Bytes decodeWithFfmpeg(const Bytes& stream, const std::string& name);
// FFmpeg's report of a stream: "pix_fmt=...", "height=...", one "pict_type=..." per frame.
std::string probeWithFfmpeg(const Bytes& stream, const std::string& name);
// The stream cut at each sequence header: the frames of a stream that repeats the header before each picture.
std::vector<Bytes> splitAtSequenceHeaders(const Bytes& stream);

}  // namespace mpeg2_component_test
