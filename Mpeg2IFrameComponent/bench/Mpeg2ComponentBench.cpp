// 1920x1080 in steady state: encoding through a compression session and the compressor, and decoding through a
// decompression sequence and the decompressor, each beside the codec library's compressFrame / decompressFrame
// alone on the same frames ('2vuy' buffers with the rows the compressor asks for, a '2vuy' destination).
#include "ComponentTestSupport.h"
#include "KvCodecInterface.h"

#include <benchmark/benchmark.h>

using namespace mpeg2_component_test;
using namespace com_velnor_kdt_SDK;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 4;
constexpr int32_t kBytesPerSecond = 12'500'000;  // 100 Mbit/s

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
        std::vector<Bytes> pictures;
        for (int i = 0; i < kPictures; ++i)
            pictures.push_back(picture(kWidth, kHeight, i));
        std::vector<Bytes> out;
        for (EncodedFrame& frame : encodeThroughSession(pictures, kWidth, kHeight, kBytesPerSecond))
            out.push_back(std::move(frame.data));
        return out;
    }();
    return frames;
}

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

void SessionEncode(benchmark::State& state)
{
    useComponentBundles();
    ICMCompressionSessionOptionsRef options = sessionOptions(Fixed(29.97 * 65536), kBytesPerSecond);
    Session session(kWidth, kHeight, options);
    ICMCompressionSessionOptionsRelease(options);
    if (session.created()) {
        state.SkipWithError("no session");
        return;
    }
    TimeValue64 time = 0;
    for (int i = 0; i < 10; ++i, time += 100)  // the compressor's queue full: one frame out for each frame in
        session.encode(sourceBuffers()[i % kPictures], time);
    for (auto _ : state) {
        session.encode(sourceBuffers()[(time / 100) % kPictures], time);
        time += 100;
        session.emitted.clear();
    }
    session.completeAll();
    state.SetItemsProcessed(state.iterations());
}

void LibraryEncode(benchmark::State& state)
{
    IKvCodecCompressionInterface* codec = createCompressionCodec();
    IKvSurface *source = nullptr, *destination = nullptr;
    codec->createSurface(&source, kKvScanModeQuickTime);
    codec->createSurface(&destination, kKvScanModeQuickTime);
    SKvMpeg2CompressionOptions options{32, 100'000'000, 5, 1, 1, 1, 0, {}, kKvFormatMpeg2Hd};
    codec->setCompressionOption(&options);
    Bytes encoded(1'750'000);
    int i = 0;
    for (auto _ : state) {
        CVPixelBufferRef pixels = sourceBuffers()[i++ % kPictures];
        CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
        auto pitch = static_cast<uint32_t>(CVPixelBufferGetBytesPerRow(pixels));
        SKvUserBufferSurfaceDescription in
            = surface(kKvFormat2vuy, kHeight, pitch, pitch * kHeight, CVPixelBufferGetBaseAddress(pixels));
        SKvUserBufferSurfaceDescription out = surface(
            kKvFormatMpeg2Hd, kHeight, uint32_t(encoded.size() / kHeight), uint32_t(encoded.size()), encoded.data());
        source->AssignUserBufferReference(&in);
        destination->AssignUserBufferReference(&out);
        if (codec->compressFrame(source, destination) != KV_NOERROR)
            state.SkipWithError("compressFrame failed");
        CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    }
    state.SetItemsProcessed(state.iterations());
    source->Release();
    destination->Release();
    codec->release();
}

void IcmDecode(benchmark::State& state)
{
    useComponentBundles();
    const std::vector<Bytes>& frames = encodedFrames();
    ImageDescriptionHandle description = newDescription('Q701', kWidth, kHeight, 0);
    Destination destination(kWidth, kHeight, kWidth * 2);
    Sequence sequence(description, destination);
    int i = 0;
    for (auto _ : state)
        if (sequence.decode(frames[i++ % frames.size()]))
            state.SkipWithError("decode failed");
    state.SetItemsProcessed(state.iterations());
    DisposeHandle(reinterpret_cast<Handle>(description));
}

void LibraryDecode(benchmark::State& state)
{
    const std::vector<Bytes>& frames = encodedFrames();
    IKvCodecDecompressionInterface* codec = createDecompressionCodec();
    IKvSurface *source = nullptr, *destination = nullptr;
    codec->createSurface(&source, kKvScanModeQuickTime);
    codec->createSurface(&destination, kKvScanModeQuickTime);
    Destination pixels(kWidth, kHeight, kWidth * 2);
    void* rows = const_cast<uint8_t*>(pixels.rows.data()) + (64 - reinterpret_cast<uintptr_t>(pixels.rows.data()) % 64) % 64;
    int i = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[i++ % frames.size()];
        SKvUserBufferSurfaceDescription in = surface(
            kKvFormatMpeg2Hd, kHeight, 0, uint32_t(frame.size()), const_cast<uint8_t*>(frame.data()));
        SKvUserBufferSurfaceDescription out = surface(kKvFormat2vuy, kHeight, kWidth * 2, kWidth * 2 * kHeight, rows);
        source->AssignUserBufferReference(&in);
        destination->AssignUserBufferReference(&out);
        if (codec->decompressFrame(source, destination) != KV_NOERROR)
            state.SkipWithError("decompressFrame failed");
    }
    state.SetItemsProcessed(state.iterations());
    source->Release();
    destination->Release();
    codec->release();
}

}  // namespace

BENCHMARK(LibraryEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(SessionEncode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(LibraryDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(IcmDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

BENCHMARK_MAIN();
