// Decoding speed of the library and of FFmpeg on the same 1920x1080 interlaced 100 Mbit/s stream, on one
// processor and on all. Part of the codec benchmark program (which brings main()).
#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KvCodecInterface.h"

namespace {

using namespace com_velnor_kdt_SDK;

// Measures decoding speed on one coded stream in two ways: in this process through the codec
// interface, and by running ffmpeg as a child process. The stream is painted and encoded a single
// time, on first use, and kept both as frames in memory and as a temporary file that is removed at
// exit. Both benchmarks take a processor count and apply it through the calling thread's affinity
// mask, which new threads and child processes inherit. Both report frames per second of wall time,
// so their figures can be set side by side.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// Packed 4:2:2 takes two bytes per pixel, so a line is 3840 bytes.
constexpr uint32_t kPitch = kWidth * 2;
constexpr int kFrames = 30;
constexpr int kFfmpegRepeats = 10; // FFmpeg decodes the stream this many times over, to outweigh its start-up

// Serves both sides of a codec call: compressed buffers pass a pitch of 0, pictures pass kPitch.
// The record starts zeroed, so the user flags, reserved and opaque words stay 0.
SKvUserBufferSurfaceDescription Describe(uint32_t format, uint32_t pitch, void* buffer, size_t bytes)
{
    SKvUserBufferSurfaceDescription d{};
    d.size = sizeof d;
    d.width = kWidth;
    d.height = kHeight;
    d.memoryLocation = kKvMemoryLocationHost;
    d.pitch = pitch;
    d.bitDepth = 8;
    d.bufferSize = static_cast<uint32_t>(bytes);
    d.buffer = buffer;
    d.surfaceFormat = format;
    d.surfaceKind = kKvSurfaceKindDefault;
    d.polarity = kKvPolarityInterlacedFrame;
    d.faceCount = kKvFaceCountDefault;
    d.colorimetry = 2;
    return d;
}

// Moving detail, so that every frame costs what camera pictures at this rate cost.
void Paint(std::vector<uint8_t>& frame, int n)
{
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; x += 2) {
            // x counts pixels and steps by two, because four bytes (Cb Y0 Cr Y1) carry a pair.
            // Pixel 10 of a line starts at byte 20.
            uint8_t* p = frame.data() + size_t{y} * kPitch + 2 * x;
            const double phase = 0.05 * n;
            p[0] = static_cast<uint8_t>(128 + 60 * std::sin(x * 0.011 + phase));
            // Luma stays within 40 and 195 (110 - 70, and 110 + 70 + 15) and chroma within 68 and
            // 188, so the casts to a byte do not wrap. The xor term adds fine texture that stands
            // still while the waves move with n.
            p[1] = static_cast<uint8_t>(110 + 70 * std::sin(x * 0.031 + y * 0.017 + phase) + ((x ^ y) & 15));
            p[2] = static_cast<uint8_t>(128 + 60 * std::cos(y * 0.013 - phase));
            p[3] = static_cast<uint8_t>(110 + 70 * std::sin((x + 1) * 0.031 + y * 0.017 + phase) + (((x + 1) ^ y) & 15));
        }
}

// The stream, coded once by the library: frames back to back, and a file of it repeated for FFmpeg.
struct Stream {
    std::vector<std::vector<uint8_t>> frames;
    std::filesystem::path file;

    Stream()
    {
        IKvCodecCompressionInterface* encoder = createCompressionCodec();
        SKvMpeg2CompressionOptions options{32, 100000000, 3, 2, 1, 1, 0, {}, kKvFormatMpeg2Hd};
        encoder->setCompressionOption(&options);
        IKvSurface* source = nullptr;
        IKvSurface* coded = nullptr;
        encoder->createSurface(&source, kKvScanModeQuickTime);
        encoder->createSurface(&coded, kKvScanModeQuickTime);
        std::vector<uint8_t> picture(size_t{kPitch} * kHeight + 16);
        std::vector<uint8_t> out(4 << 20);
        for (int n = 0; n < kFrames; ++n) {
            Paint(picture, n);
            auto in = Describe(kKvFormat2vuy, kPitch, picture.data(), picture.size() - 16);
            auto dst = Describe(kKvFormatMpeg2Hd, 0, out.data(), out.size());
            source->AssignUserBufferReference(&in);
            coded->AssignUserBufferReference(&dst);
            if (encoder->compressFrame(source, coded) != KV_NOERROR)
                break;
            SKvSurfaceDescription produced{};
            produced.size = sizeof produced;
            coded->GetSurfaceDescription(&produced);
            // Only the first dataSize bytes of out belong to this frame. The buffer is reused for
            // the next one, so the coded bytes are copied out here.
            frames.emplace_back(out.begin(), out.begin() + produced.dataSize);
        }
        source->Release();
        coded->Release();
        encoder->release();
        // The process id in the name keeps benchmark runs going on at the same time from
        // overwriting each other's file.
        file = std::filesystem::temp_directory_path() / ("mpeg2i-decode-benchmark-" + std::to_string(getpid()) + ".m2v");
        std::ofstream stream(file, std::ios::binary);
        for (int r = 0; r < kFfmpegRepeats; ++r)
            for (const auto& f : frames)
                stream.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    }
    ~Stream() { std::filesystem::remove(file); }
};

// Built on the first call and destroyed at program exit, which also deletes the file. The
// benchmarks call this ahead of their timing loops, so painting and encoding are not measured.
const Stream& TheStream()
{
    static const Stream stream;
    return stream;
}

// 0 means every processor this process may use.
int Processors(int wanted)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Pid 0 means the calling thread, so a mask narrowed before the program started lowers the
    // count.
    sched_getaffinity(0, sizeof allowed, &allowed);
    return wanted == 0 ? CPU_COUNT(&allowed) : wanted;
}

// Runs `body` with this thread (and the threads it starts) on the first `count` usable processors.
template <class Body>
void OnProcessors(int count, Body body)
{
    cpu_set_t allowed, chosen;
    CPU_ZERO(&allowed);
    CPU_ZERO(&chosen);
    sched_getaffinity(0, sizeof allowed, &allowed);
    // Takes processors in rising order from the present mask: with 2, 3 and 5 allowed and a count
    // of 2, chosen becomes 2 and 3. A count above the number allowed gives the whole mask.
    for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&chosen) < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            CPU_SET(cpu, &chosen);
    sched_setaffinity(0, sizeof chosen, &chosen);
    body();
    // Resets this thread alone. Threads started inside body keep the narrower mask they inherited,
    // which is what holds a codec's workers to the chosen processors.
    sched_setaffinity(0, sizeof allowed, &allowed);
}

// One iteration decodes the whole in-memory stream into the same picture buffer. Creating the
// codec and its surfaces stays outside the timed loop.
void BM_DecodeLibrary(benchmark::State& state)
{
    const Stream& stream = TheStream();
    const int processors = Processors(static_cast<int>(state.range(0)));
    IKvCodecDecompressionInterface* codec = nullptr;
    OnProcessors(processors, [&] { codec = createDecompressionCodec(); }); // one worker per usable processor
    IKvSurface* source = nullptr;
    IKvSurface* destination = nullptr;
    codec->createSurface(&source, kKvScanModeQuickTime);
    codec->createSurface(&destination, kKvScanModeQuickTime);
    std::vector<uint8_t> picture(size_t{kPitch} * kHeight + 16);
    // Moves up to the next 16-byte boundary: an address ending in 8 modulo 16 advances by 8, and
    // the outer modulo turns a step of 16 into 0. The 16 spare bytes above cover the largest step,
    // 15.
    auto* pixels = picture.data() + (16 - reinterpret_cast<uintptr_t>(picture.data()) % 16) % 16;
    int64_t frames = 0;
    for (auto _ : state) {
        for (const auto& frame : stream.frames) {
            auto in = Describe(kKvFormatMpeg2Hd, 0, const_cast<uint8_t*>(frame.data()), frame.size());
            auto out = Describe(kKvFormat2vuy, kPitch, pixels, size_t{kPitch} * kHeight);
            source->AssignUserBufferReference(&in);
            destination->AssignUserBufferReference(&out);
            if (codec->decompressFrame(source, destination) != KV_NOERROR) {
                state.SkipWithError("a frame did not decode");
                break;
            }
            ++frames;
        }
    }
    source->Release();
    destination->Release();
    codec->release();
    state.counters["processors"] = processors;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// One iteration is a complete ffmpeg run over the repeated file, process start-up included. The
// null output discards the decoded pictures, so no time goes into writing them.
void BM_DecodeFfmpeg(benchmark::State& state)
{
    const Stream& stream = TheStream();
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
        state.SkipWithError("ffmpeg is not installed");
        return;
    }
    const int processors = Processors(static_cast<int>(state.range(0)));
    const std::string command = "ffmpeg -v quiet -threads " + std::to_string(processors) + " -i " +
                                stream.file.string() + " -f null -";
    int64_t frames = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        OnProcessors(processors, [&] { status = std::system(command.c_str()); });
        // Wall time from launch to exit. The decoding happens in a child process, so this
        // process's own processor time would not show it.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (status != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        // With all 30 frames coded, one run counts as 30 * 10 = 300 frames.
        frames += static_cast<int64_t>(stream.frames.size()) * kFfmpegRepeats;
    }
    state.counters["processors"] = processors;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Argument: processors (0: all).
BENCHMARK(BM_DecodeLibrary)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Manual time makes the library use the values given to SetIterationTime, for the minimum time and
// for the fps rate as well.
BENCHMARK(BM_DecodeFfmpeg)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();

} // namespace
