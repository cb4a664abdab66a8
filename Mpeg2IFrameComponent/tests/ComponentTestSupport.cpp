// What the component tests share.
#include "ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace mpeg2_component_test {

// The final 1 replaces a value already in the environment, so the build's own bundles are used
// whatever the caller's shell has set.
void useComponentBundles() { setenv("HL40_BUNDLE_PATH_QUICKTIME", MPEG2_COMPONENT_PLUGINS, 1); }

// The executable is loaded on the first call and stays loaded, so returned pointers remain valid.
// A failed load is remembered too: later calls return null without trying again.
void* bundleEntry(const char* name)
{
    static void* executable
        = dlopen(MPEG2_COMPONENT_PLUGINS "/MPEG2IFrame.component/Contents/MacOS/hl40_mpeg2_iframe_component", RTLD_NOW);
    return executable ? dlsym(executable, name) : nullptr;
}

Bytes picture(int width, int height, int seed)
{
    Bytes pixels(static_cast<size_t>(width) * height * 2);
    // The noise depends only on the seed and the pixel's place in the scan, so the same size and
    // seed give the same picture on every run.
    uint32_t noise = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            double shade = 110 + 60 * std::sin((x + 7 * seed) / 37.0) * std::cos((y - 3 * seed) / 23.0);
            bool box = ((x / 96 + y / 64 + seed) % 5) == 0;  // hard edges
            // The top three bits give 0 to 7, so the noise adds -4 to 3; the low bits of such a
            // generator repeat too quickly to use. With the shade at 50 to 170 and a box adding
            // 50, luma runs from 46 to 223, inside the clamp.
            int luma = static_cast<int>(shade + (box ? 50 : 0)) + static_cast<int>(noise >> 29) - 4;
            // Each pixel has two bytes in '2vuy', chroma first and luma second.
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 2];
            p[1] = static_cast<uint8_t>(std::clamp(luma, 16, 235));
            // Even columns carry Cb, which ramps across the width, and odd columns Cr, which ramps
            // down the height. At width 1920, Cb goes from 83 at the left to 172 at column 1918,
            // before the seed's offset.
            int chroma = (x % 2 == 0) ? 128 + (x * 90 / width) - 45 : 128 + (y * 80 / height) - 40 + (box ? 20 : 0);
            p[0] = static_cast<uint8_t>(std::clamp(chroma + seed % 7, 16, 240));
        }
    }
    return pixels;
}

double psnr(const Bytes& a, const Bytes& b)
{
    double squares = 0;
    size_t count = std::min(a.size(), b.size());
    for (size_t i = 0; i < count; ++i)
        squares += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Equal pictures would divide by zero, so they score a fixed 99 dB, as do two empty ones. Only
    // the common length is compared. If each sample is off by 1, the mean square is 1 and the
    // result about 48.1 dB.
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

int largestDifference(const Bytes& a, const Bytes& b)
{
    // Pictures of unequal size start at 255, the largest difference two bytes can have, so a check
    // against a smaller tolerance fails.
    int largest = a.size() == b.size() ? 0 : 255;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

ICMCompressionSessionOptionsRef sessionOptions(Fixed frameRate, int32_t bytesPerSecond)
{
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
        kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof frameRate, &frameRate);
    ICMCompressionSessionOptionsSetProperty(options, kQTPropertyClass_ICMCompressionSessionOptions,
        kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof bytesPerSecond, &bytesPerSecond);
    return options;
}

CVPixelBufferRef pixelBufferOf(const Bytes& pixels, int width, int height)
{
    int32_t alignment = 128;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &alignment);
    const void* keys[] = {kCVPixelBufferBytesPerRowAlignmentKey};
    const void* values[] = {number};
    CFDictionaryRef attributes = CFDictionaryCreate(
        nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CVPixelBufferRef buffer = nullptr;
    CVPixelBufferCreate(nullptr, static_cast<size_t>(width), static_cast<size_t>(height), '2vuy', attributes, &buffer);
    // The dictionary retains the number through its callbacks and the pixel buffer has been
    // created, so both local references can go.
    CFRelease(attributes);
    CFRelease(number);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* rows = static_cast<uint8_t*>(CVPixelBufferGetBaseAddress(buffer));
    // Alignment can make a row longer than its pixels: a width of 720 needs 1440 bytes, and the
    // next multiple of 128 is 1536. Hence the copy goes row by row with separate strides.
    size_t rowBytes = CVPixelBufferGetBytesPerRow(buffer), line = static_cast<size_t>(width) * 2;
    for (int y = 0; y < height; ++y)
        memcpy(rows + y * rowBytes, pixels.data() + y * line, line);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    // The caller owns the buffer and releases it.
    return buffer;
}

Session::Session(int width, int height, ICMCompressionSessionOptionsRef options)
{
    // The callback gets this object's address, so a Session must stay where it was constructed for
    // as long as frames can be emitted.
    ICMEncodedFrameOutputRecord output{keep, this, nullptr};
    // The time scale of 2997 makes a duration of 100 units one frame at 29.97 frames a second.
    m_created = ICMCompressionSessionCreate(
        nullptr, width, height, 'Q701', 2997, options, nullptr, &output, &m_session);
    if (!m_created)
        ICMCompressionSessionGetImageDescription(m_session, &m_description);
}

Session::~Session()
{
    ICMCompressionSessionRelease(m_session);
    DisposeHandle(reinterpret_cast<Handle>(m_description));
}

// Called for each output frame. The bytes are copied because the encoded frame belongs to the
// session and need not outlive the callback. A frame reported with an error is not kept, so
// emitted can hold fewer frames than were sent.
OSStatus Session::keep(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
{
    if (error)
        return error;
    EncodedFrame kept;
    const UInt8* data = ICMEncodedFrameGetDataPtr(frame);
    kept.data.assign(data, data + ICMEncodedFrameGetDataSize(frame));
    kept.flags = ICMEncodedFrameGetMediaSampleFlags(frame);
    kept.type = ICMEncodedFrameGetFrameType(frame);
    kept.displayTime = ICMEncodedFrameGetDisplayTimeStamp(frame);
    static_cast<Session*>(refCon)->emitted.push_back(std::move(kept));
    return noErr;
}

// Without a duration the validity flag is cleared as well as the value; the flag is what tells the
// compressor that the duration is unknown and not zero.
OSStatus Session::encode(CVPixelBufferRef pixels, TimeValue64 time, bool withDuration)
{
    return ICMCompressionSessionEncodeFrame(m_session, pixels, time, withDuration ? 100 : 0,
        kICMValidTime_DisplayTimeStampIsValid | (withDuration ? kICMValidTime_DisplayDurationIsValid : 0), nullptr,
        nullptr, nullptr);
}

// True asks for all pending frames, so the zero time stamps set no limit.
OSStatus Session::completeAll() { return ICMCompressionSessionCompleteFrames(m_session, true, 0, 0); }

ImageDescriptionHandle Session::description() const { return m_description; }

std::vector<EncodedFrame> encodeThroughSession(const std::vector<Bytes>& pictures, int width, int height,
    int32_t bytesPerSecond, ImageDescriptionHandle* descriptionOut)
{
    ICMCompressionSessionOptionsRef options = sessionOptions(Fixed(29.97 * 65536), bytesPerSecond);
    Session session(width, height, options);
    // sessionOptions hands over ownership, and the options are needed only to create the session.
    ICMCompressionSessionOptionsRelease(options);
    // If the session could not be created, no picture is encoded and the result is empty.
    for (size_t i = 0; i < pictures.size() && session.created() == noErr; ++i) {
        CVPixelBufferRef buffer = pixelBufferOf(pictures[i], width, height);
        session.encode(buffer, TimeValue64(i) * 100);
        CVPixelBufferRelease(buffer);
    }
    // The compressor holds frames back in its queue, so without this the last pictures would be
    // missing from emitted.
    session.completeAll();
    if (descriptionOut) {
        // HandToHand replaces the handle in copy with a duplicate, so the caller gets a
        // description that survives the session and must dispose of it. It is null when there was
        // no description or the copy failed.
        Handle copy = reinterpret_cast<Handle>(session.description());
        *descriptionOut = copy && HandToHand(&copy) == noErr ? reinterpret_cast<ImageDescriptionHandle>(copy) : nullptr;
    }
    return session.emitted;
}

ImageDescriptionHandle newDescription(CodecType type, int width, int height, long dataSize)
{
    // The handle is cleared on allocation, so the fields not set below are zero.
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    ImageDescription& d = **desc;
    d.idSize = sizeof d;
    d.cType = type;
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
    // The resolutions are 16.16 fixed-point numbers, so the shift makes 72 dots per inch.
    d.hRes = d.vRes = 72 << 16;
    d.dataSize = static_cast<int32_t>(dataSize);
    d.frameCount = 1;
    d.depth = 24;
    // -1 says that no color table goes with the description.
    d.clutID = -1;
    return desc;
}

// The 64 extra bytes leave room for the aligned start below, which skips at most 63. The world
// points into rows, so that vector must not be resized or replaced while the world exists.
Destination::Destination(int width, int height, long rowBytes)
    : rows(static_cast<size_t>(rowBytes) * height + 64, 0), rowBytes(rowBytes)
{
    Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    // The world's rows start on a 64-byte boundary of our buffer.
    auto address = reinterpret_cast<uintptr_t>(rows.data());
    void* base = rows.data() + ((64 - address % 64) % 64);
    QTNewGWorldFromPtr(&world, '2vuy', &bounds, nullptr, nullptr, 0, base, rowBytes);
}

// The destructor body runs before the members are destroyed, so the world goes while its pixels
// still exist.
Destination::~Destination() { DisposeGWorld(world); }

Bytes Destination::picture(int firstRow, int count, int width) const
{
    auto address = reinterpret_cast<uintptr_t>(rows.data());
    // Repeats the constructor's rounding, so row 0 here is the row the world draws first.
    const uint8_t* base = rows.data() + ((64 - address % 64) % 64);
    Bytes out;
    // Takes count rows from firstRow on, two bytes a pixel, and drops the rest of each rowBytes.
    // The caller keeps the range inside the world, as nothing here checks it.
    for (int y = firstRow; y < firstRow + count; ++y)
        out.insert(out.end(), base + y * rowBytes, base + y * rowBytes + width * 2);
    return out;
}

Sequence::Sequence(ImageDescriptionHandle description, Destination& destination)
{
    m_begun = DecompressSequenceBeginS(&m_id, description, nullptr, 0, destination.world, nullptr, nullptr, nullptr,
        0, nullptr, 0, codecNormalQuality, nullptr);
}

Sequence::~Sequence()
{
    // An id of 0 means that no sequence was begun, so there is none to end.
    if (m_id)
        CDSequenceEnd(m_id);
}

OSErr Sequence::decode(const Bytes& frame)
{
    // The call takes a non-const pointer, hence the cast. It passes no completion routine, so the
    // frame is decoded before the call returns and the caller's bytes need not live longer.
    return DecompressSequenceFrameS(
        m_id, reinterpret_cast<Ptr>(const_cast<uint8_t*>(frame.data())), long(frame.size()), 0, nullptr, nullptr);
}

namespace {

// The run's files, removed when the test program ends.
struct RunFolder {
    // The process id keeps the files of test programs running side by side apart.
    std::filesystem::path path
        = std::filesystem::path(::testing::TempDir()) / ("mpeg2-component-" + std::to_string(getpid()));
    RunFolder() { std::filesystem::create_directories(path); }
    ~RunFolder()
    {
        std::error_code ignored;
        // The overload with an error code does not throw; an exception leaving a destructor would
        // end the program.
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string temporaryPath(const std::string& name)
{
    // The folder is created on the first call and removed when the program's statics are
    // destroyed, so returned paths are good only until then.
    static const RunFolder run;
    return (run.path / name).string();
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    // The stream is a temporary, flushed and closed at the end of the statement, so a tool started
    // next finds the whole file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened reads as no
    // bytes.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes decodeWithFfmpeg(const Bytes& stream, const std::string& name)
{
    std::string in = temporaryPath(name + ".m2v"), out = temporaryPath(name + ".uyvy");
    writeFile(in, stream);
    // -xerror makes FFmpeg stop and fail on an error, so a damaged stream gives an empty result
    // and not a partial picture. The paths stand in single quotes, so name must not contain one;
    // using a name again overwrites its files.
    if (!run(std::string(FFMPEG_PATH) + " -nostdin -v error -xerror -y -f mpegvideo -i '" + in
            + "' -f rawvideo -pix_fmt uyvy422 '" + out + "'"))
        return {};
    return readFile(out);
}

std::string probeWithFfmpeg(const Bytes& stream, const std::string& name)
{
    std::string in = temporaryPath(name + ".m2v"), out = temporaryPath(name + ".probe");
    writeFile(in, stream);
    // ffprobe is expected in the same folder as the configured FFmpeg.
    std::string ffprobe = std::filesystem::path(FFMPEG_PATH).replace_filename("ffprobe").string();
    run(ffprobe + " -v error -f mpegvideo -i '" + in
        + "' -show_entries stream=pix_fmt,height:frame=pict_type -of default=nw=1 > '" + out + "'");
    Bytes text = readFile(out);
    return std::string(text.begin(), text.end());
}

std::vector<Bytes> splitAtSequenceHeaders(const Bytes& stream)
{
    std::vector<size_t> starts;
    // Looks for the start code 00 00 01 B3 of a sequence header. Adding 4 to i, instead of
    // subtracting it from the size, keeps streams shorter than 4 bytes from wrapping around.
    for (size_t i = 0; i + 4 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB3)
            starts.push_back(i);
    // The end of the stream closes the last frame: headers at 0 and 500 in 900 bytes give frames
    // of 500 and 400. Bytes before the first header are dropped, and a stream without headers
    // gives no frames.
    starts.push_back(stream.size());
    std::vector<Bytes> frames;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        frames.emplace_back(stream.begin() + long(starts[i]), stream.begin() + long(starts[i + 1]));
    return frames;
}

}  // namespace mpeg2_component_test
