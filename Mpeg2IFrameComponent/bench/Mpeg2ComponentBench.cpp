// 1920x1080 in steady state: encoding through a compression session and the compressor, and decoding through a
// decompression sequence and the decompressor, each beside the codec library's compressFrame / decompressFrame
// alone on the same frames ('2vuy' buffers with the rows the compressor asks for, a '2vuy' destination).
#include "ComponentTestSupport.h"
#include "KvCodecInterface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace mpeg2_component_test;
using namespace com_velnor_kdt_SDK;

namespace {

// The run methods take their frame number modulo the count, so a few pictures feed a run of any
// length.
constexpr int kWidth = 1920, kHeight = 1080, kPictures = 4;
constexpr int32_t kBytesPerSecond = 12'500'000;  // 100 Mbit/s

// Made on the first call and kept for the life of the process, so both encoders work from the same
// pixel buffers and none is rebuilt between benchmarks.
std::vector<CVPixelBufferRef>& sourceBuffers()
{
    static std::vector<CVPixelBufferRef> buffers = [] {
        std::vector<CVPixelBufferRef> made;
        for (int i = 0; i < kPictures; ++i)
            made.push_back(pixelBufferOf(picture(kWidth, kHeight, i), kWidth, kHeight));
        return made;
    }();
    return buffers;
}

const std::vector<Bytes>& encodedFrames()
{
    static std::vector<Bytes> frames = [] {
        // The search path must be set before the session below makes its first Component Manager
        // call.
        useComponentBundles();
        std::vector<Bytes> pictures;
        for (int i = 0; i < kPictures; ++i)
            pictures.push_back(picture(kWidth, kHeight, i));
        std::vector<Bytes> out;
        // The bytes are moved out of the returned frames, which live until the loop ends. The
        // decoders index the result modulo its size, so it must hold at least one frame.
        for (EncodedFrame& frame : encodeThroughSession(pictures, kWidth, kHeight, kBytesPerSecond))
            out.push_back(std::move(frame.data));
        return out;
    }();
    return frames;
}

// Fills the fields both directions share. The width is fixed at kWidth, so only buffers of that
// picture width can be described; the pitch and size are the caller's to keep consistent.
SKvUserBufferSurfaceDescription surface(uint32_t format, uint32_t height, uint32_t pitch, uint32_t size, void* buffer)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof d;
    d.width = kWidth;
    d.height = height;
    d.memoryLocation = kKvMemoryLocationHost;
    d.pitch = pitch;
    d.bitDepth = 8;
    d.bufferSize = size;
    d.buffer = buffer;
    d.surfaceFormat = format;
    d.surfaceKind = kKvSurfaceKindDefault;
    d.polarity = kKvPolarityProgressiveFrame;
    d.faceCount = kKvFaceCountDefault;
    d.colorimetry = 2;
    return d;
}

// Each path codes or decodes frame i of the pictures per call to run(i).
class SessionEncoder {
public:
    SessionEncoder()
    {
        useComponentBundles();
        ICMCompressionSessionOptionsRef options = sessionOptions(Fixed(29.97 * 65536), kBytesPerSecond);
        m_session = std::make_unique<Session>(kWidth, kHeight, options);
        ICMCompressionSessionOptionsRelease(options);
        for (int i = 0; i < 10; ++i)  // the compressor's queue full: one frame out for each frame in
            run(i);
    }
    // Frames still in the compressor's queue are emitted here, while the session and its emitted
    // list both exist; the unique_ptr releases the session afterwards.
    ~SessionEncoder() { m_session->completeAll(); }
    bool ok() const { return m_session->created() == noErr; }
    void run(int i)
    {
        m_session->encode(sourceBuffers()[i % kPictures], m_time);
        // The session counts time in units of 1/2997 second, so steps of 100 give 29.97 frames a
        // second. The ten warm-up frames use 0 to 900, and the first measured frame gets 1000.
        m_time += 100;
        // The output callback appends each frame to this list; without the clear, memory would
        // grow with the number of iterations.
        m_session->emitted.clear();
    }

private:
    std::unique_ptr<Session> m_session;
    TimeValue64 m_time = 0;
};

class LibraryEncoder {
public:
    LibraryEncoder() : m_codec(createCompressionCodec()), m_encoded(1'750'000)
    {
        m_codec->createSurface(&m_source, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destination, kKvScanModeQuickTime);
        // The fields are set by position, so their order must follow the struct. The 100'000'000
        // is kBytesPerSecond times 8; change the two together or the encoders no longer work at
        // the same rate.
        SKvMpeg2CompressionOptions options{32, 100'000'000, 5, 1, 1, 1, 0, {}, kKvFormatMpeg2Hd};
        m_ok = m_codec->setCompressionOption(&options) == KV_NOERROR;
    }
    ~LibraryEncoder()
    {
        // The surfaces were created by the codec, so they are released before it.
        m_source->Release();
        m_destination->Release();
        m_codec->release();
    }
    bool ok() const { return m_ok; }
    void run(int i)
    {
        CVPixelBufferRef pixels = sourceBuffers()[i % kPictures];
        // The base address is valid only while the buffer is locked, so the lock spans the whole
        // compressFrame call, and the unlock must pass the same flag.
        CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        auto pitch = static_cast<uint32_t>(CVPixelBufferGetBytesPerRow(pixels));
        SKvUserBufferSurfaceDescription in
            = surface(kKvFormat2vuy, kHeight, pitch, pitch * kHeight, CVPixelBufferGetBaseAddress(pixels));
        // The compressed buffer is described as rows of equal length: 1,750,000 / 1080 rounds down
        // to a pitch of 1620, while the size passed is still the full 1,750,000 bytes.
        SKvUserBufferSurfaceDescription out = surface(kKvFormatMpeg2Hd, kHeight, uint32_t(m_encoded.size() / kHeight),
            uint32_t(m_encoded.size()), m_encoded.data());
        m_source->AssignUserBufferReference(&in);
        m_destination->AssignUserBufferReference(&out);
        // Once a frame or the options have failed, the && skips the codec, so m_ok stays false and
        // ok() reports it after the loop.
        m_ok = m_ok && m_codec->compressFrame(m_source, m_destination) == KV_NOERROR;
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    }

private:
    IKvCodecCompressionInterface* m_codec;
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
    Bytes m_encoded;
    bool m_ok = false;
};

class IcmDecoder {
public:
    // The sequence is built from the description and the destination, so those two members must
    // stay declared before it. Calling encodedFrames here keeps the encoding out of the measured
    // loop.
    IcmDecoder()
        : m_description(newDescription('Q701', kWidth, kHeight, 0)), m_pixels(kWidth, kHeight, kWidth * 2),
          m_sequence(std::make_unique<Sequence>(m_description, m_pixels))
    {
        encodedFrames();
    }
    ~IcmDecoder()
    {
        // The sequence is ended by hand before the description is disposed of. Left to the member
        // destructors, it would end only after this body, with its description already gone.
        m_sequence.reset();
        DisposeHandle(reinterpret_cast<Handle>(m_description));
    }
    bool ok() const { return m_ok && m_sequence->begun() == noErr; }
    // The first failed decode clears m_ok and later calls decode nothing.
    void run(int i) { m_ok = m_ok && m_sequence->decode(encodedFrames()[size_t(i) % encodedFrames().size()]) == noErr; }

private:
    ImageDescriptionHandle m_description;
    Destination m_pixels;
    std::unique_ptr<Sequence> m_sequence;
    bool m_ok = true;
};

class LibraryDecoder {
public:
    LibraryDecoder() : m_codec(createDecompressionCodec()), m_pixels(kWidth, kHeight, kWidth * 2)
    {
        m_codec->createSurface(&m_source, kKvScanModeQuickTime);
        m_codec->createSurface(&m_destination, kKvScanModeQuickTime);
        auto address = reinterpret_cast<uintptr_t>(m_pixels.rows.data());
        // Moves up to the next 64-byte boundary, as Destination does for its world: an address
        // ending 16 past a boundary advances 48, and an aligned one advances 0 thanks to the outer
        // modulo. Destination allocates 64 spare bytes for this.
        m_rows = m_pixels.rows.data() + (64 - address % 64) % 64;
        encodedFrames();
    }
    ~LibraryDecoder()
    {
        m_source->Release();
        m_destination->Release();
        m_codec->release();
    }
    bool ok() const { return m_ok; }
    void run(int i)
    {
        const Bytes& frame = encodedFrames()[size_t(i) % encodedFrames().size()];
        // The frame is compressed, so it has a byte count and no row pitch. The const_cast is
        // there because the description's buffer pointer is not const.
        SKvUserBufferSurfaceDescription in
            = surface(kKvFormatMpeg2Hd, kHeight, 0, uint32_t(frame.size()), const_cast<uint8_t*>(frame.data()));
        SKvUserBufferSurfaceDescription out = surface(kKvFormat2vuy, kHeight, kWidth * 2, kWidth * 2 * kHeight, m_rows);
        m_source->AssignUserBufferReference(&in);
        m_destination->AssignUserBufferReference(&out);
        m_ok = m_ok && m_codec->decompressFrame(m_source, m_destination) == KV_NOERROR;
    }

private:
    IKvCodecDecompressionInterface* m_codec;
    IKvSurface* m_source = nullptr;
    IKvSurface* m_destination = nullptr;
    Destination m_pixels;
    uint8_t* m_rows;
    bool m_ok = true;
};

template <typename Path>
void Alone(benchmark::State& state)
{
    // Built before the loop, so set-up, and for the session its warm-up frames, stay out of the
    // measured time.
    Path path;
    int i = 0;
    for (auto _ : state)
        path.run(i++);
    if (!path.ok())
        state.SkipWithError("a frame failed");
    // One iteration is one frame, so the reported items per second are frames per second.
    state.SetItemsProcessed(state.iterations());
}

// The two paths in turn, a few frames each, in one process: the median of the ratios of their times holds on a
// busy computer, where the time of either alone drifts with the load.
template <typename Component, typename Library>
void ComponentOverLibrary(benchmark::State& state)
{
    // Eight is twice the number of pictures, so a batch takes each source picture twice and
    // batches are comparable.
    constexpr int kFrames = 8;
    Component component;
    Library library;
    std::vector<double> ratios;
    int i = 0;
    // Both paths advance the same counter: the library takes frames 0 to 7, the component 8 to 15,
    // the library 16 to 23. As batches are whole rounds of the four source pictures, both encoders
    // still get the same pictures.
    auto time = [&i](auto& path) {
        auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kFrames; ++n)
            path.run(i++);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        double libraryTime = time(library);
        // A ratio above 1 means the component took longer than the library alone.
        ratios.push_back(time(component) / libraryTime);
    }
    if (!component.ok() || !library.ok())
        state.SkipWithError("a frame failed");
    std::sort(ratios.begin(), ratios.end());
    // With an even count this takes the upper of the two middle values, so four ratios give the
    // third. The empty case is guarded because index 0 would not exist.
    state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

}  // namespace

// Wall time is measured because work done on other threads would not show in the CPU time of the
// benchmark's own thread.
BENCHMARK(Alone<LibraryEncoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Alone<SessionEncoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Alone<LibraryDecoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Alone<IcmDecoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
// One iteration here covers 16 frames, eight for each path, so the reported time is not that of
// one frame; median_ratio is the figure to read.
BENCHMARK(ComponentOverLibrary<SessionEncoder, LibraryEncoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
BENCHMARK(ComponentOverLibrary<IcmDecoder, LibraryDecoder>)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

BENCHMARK_MAIN();
