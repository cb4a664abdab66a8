// Encoder speed: its SIMD kernels one call at a time, and whole 1920x1080 frames on one processor and on all.
// Part of the codec benchmark program (which brings main()); mpeg2i_benchmark.sh compares with FFmpeg.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstring>
#include <random>
#include <vector>

#include "DctForward.h"
#include "HuffmanEncode.h"
#include "HuffmanEstimator.h"
#include "KvCodecInterface.h"
#include "YUV_Linear422.h"

namespace {

using namespace com_velnor_kdt_SDK;

// Times the encoder's stages separately on synthetic data, then the complete encoder on a
// 1920x1080 frame. The kernel benchmarks share one pattern: create the kernel object, get its
// constant handle or workspace, fill in the workspace fields, then call the kernel in the timed
// loop. Inputs come from generators with fixed seeds, so repeated runs work on the same data. This
// helper supplies the pixel bytes, in the range 64 to 191, well away from both ends of the byte
// range.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(64 + random() % 128);
    return bytes;
}

// Transforms one 4:2:2 macroblock: 256 luma and 256 chroma bytes make 512 samples, which is 8
// blocks of 64 coefficients.
void BM_ForwardDctMacroblock(benchmark::State& state)
{
    CDctForward dct;
    CIntraDctMpeg2Handle* handle = nullptr;
    dct.GetTechnoHandle(&handle, kKvcTechnoLocalityShared);
    SFDctMpeg2WSpace* ws = nullptr;
    dct.AllocateWSpace(&ws);
    auto pixels = RandomBytes(512, 1);
    alignas(16) int16_t coef[8 * 64];
    alignas(16) uint8_t sign[8 * 64];
    ws->pHandle = handle;
    ws->pucLuma = pixels.data();
    ws->pucChroma = pixels.data() + 256;
    ws->ulBlockCount = 8;
    for (auto _ : state) {
        // The source, coefficient and sign pointers are set in each iteration, so a pass starts
        // from the same place whatever the calls leave in the workspace. FDctMode runs first, on
        // the luma, and FDctMacroBlock follows with the output pointers in place.
        ws->pucSrc = ws->pucLuma;
        dct.FDctMode(ws);
        ws->psCoef = ws->psScan = coef;
        ws->pucSign = sign;
        dct.FDctMacroBlock(ws);
        benchmark::DoNotOptimize(coef);
    }
    dct.ReleaseWSpace(ws);
}
BENCHMARK(BM_ForwardDctMacroblock);

// Splits packed pixels into separate luma and chroma blocks of 256 bytes. The source is 32 lines
// of 3840 bytes, the line length of a 1920-pixel picture.
void BM_UnpackMacroblock(benchmark::State& state)
{
    CYuy2_Yuv422 converter;
    unsigned char* handle = nullptr;
    converter.GetTechnoHandle(&handle, kKvcYuvLinearInterpolationNone);
    auto frame = RandomBytes(3840 * 32, 2);
    alignas(16) uint8_t luma[256], chroma[256];
    SYuyvToYuvWSpace ws{};
    ws.pucSrcField0 = frame.data();
    ws.pucLumaBlock = luma;
    ws.pucChromaBlock = chroma;
    ws.ulSrcPitch = 3840;
    ws.ulSrcLimit0 = frame.size();
    ws.ul2vuyOrder = 1;
    ws.pucTechnoHandle = handle;
    for (auto _ : state) {
        converter.ConvertYuvLinearToYuv(&ws);
        benchmark::DoNotOptimize(luma);
    }
    converter.ReleaseTechnoHandle(handle, kKvcYuvLinearInterpolationNone);
}
BENCHMARK(BM_UnpackMacroblock);

// Codes the 8 blocks of one macroblock from made-up coefficients, with magnitudes and signs in
// separate arrays.
void BM_VlcMacroblock(benchmark::State& state)
{
    CHuffmanEncode encoder;
    CMpeg2HuffEnc_ssei* handle = nullptr;
    encoder.GetTechnoHandle(&handle, kKvcTechnoLocalityShared);
    SMpeg2HuffEncWsp* w = nullptr;
    encoder.AllocateWSpace(&w);
    std::mt19937 random(3);
    alignas(16) uint16_t source[8 * 64], coef[8 * 64];
    alignas(16) uint8_t sign[8 * 64];
    for (int i = 0; i < 8 * 64; ++i) {
        // About two thirds of the values are zero and the rest lie between 0 and 399, which gives
        // the coder runs of zeros to handle.
        source[i] = static_cast<uint16_t>(random() % 3 == 0 ? random() % 400 : 0);
        sign[i] = random() & 1;
    }
    std::vector<uint64_t> out(2048);
    w->pHandle = handle;
    w->pusCoef = coef;
    w->pucSign = sign;
    w->ulDcRound = 64;
    w->ulDcShift = 7;
    w->ulQuantCode = 8;
    for (auto _ : state) {
        // Coefficients and writer are restored before each call, so every pass codes the same data
        // into an empty buffer. The copy is therefore part of the measured time.
        std::memcpy(coef, source, sizeof(coef));
        w->writer = SHuffWsp{};
        w->writer.pucStart = w->writer.pucWrite = reinterpret_cast<uint8_t*>(out.data());
        // The vector holds 2048 words of 8 bytes, so pucEnd lies 16384 bytes after the start, one
        // past the last byte.
        w->writer.pucEnd = w->writer.pucStart + out.size() * 8;
        encoder.Mpeg2HuffEncoding(w);
        benchmark::DoNotOptimize(out.data());
    }
    encoder.ReleaseWSpace(w);
}
BENCHMARK(BM_VlcMacroblock);

// Estimates the coded size of five records of 12 blocks. The argument goes straight into ulDirect,
// so the two registered runs compare its settings 1 and 0 on identical coefficients.
void BM_EstimateSegment(benchmark::State& state)
{
    CHuffmanEstimator estimator;
    SHuffEstMpeg2Wsp* ws = nullptr;
    estimator.AllocateWSpace(&ws, 5);
    std::mt19937 random(4);
    static int16_t blocks[5][12 * 64];
    for (auto& b : blocks)
        for (int16_t& c : b)
            c = static_cast<int16_t>(random() % 3 == 0 ? random() % 600 : 0);
    // The workspace was allocated for 5 records, and this loop must match that count. The records
    // point into the static array, which outlives the workspace.
    for (int k = 0; k < 5; ++k)
        ws->ppRecords[k]->psScan = blocks[k];
    ws->ulDirect = state.range(0);
    ws->ulGroups = 2;
    ws->ulDcRound = 64;
    ws->ulDcShift = 7;
    ws->ulBudget = 2000;
    ws->ulSliceStart = 1;
    for (auto _ : state) {
        estimator.HuffEstimator(ws);
        benchmark::DoNotOptimize(ws->ulEstBits);
    }
    estimator.ReleaseWSpace(ws);
}
BENCHMARK(BM_EstimateSegment)->Arg(1)->Arg(0);

// One 1920x1080 interlaced frame at 100 Mbit/s; argument 1: one processor, 0: every usable one.
void BM_EncodeFrame1080(benchmark::State& state)
{
    cpu_set_t saved;
    sched_getaffinity(0, sizeof(saved), &saved);
    // The mask has to be narrowed before the codec is created, because threads inherit the mask of
    // the thread that starts them. It stays narrow through the timed loop, so this thread is
    // confined too.
    if (state.range(0) == 1) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof(one), &one);
    }
    IKvCodecCompressionInterface* codec = createCompressionCodec();
    SKvMpeg2CompressionOptions o{sizeof(o), 100000000, 5, 2, 1, 1, 0, {}, kKvFormatMpeg2Hd};
    codec->setCompressionOption(&o);
    IKvSurface *in = nullptr, *out = nullptr;
    codec->createSurface(&in, kKvScanModeQuickTime);
    codec->createSurface(&out, kKvScanModeQuickTime);
    // Vectors of 64-bit words give both buffers at least 8-byte alignment. The picture takes 3840
    // * 1080 / 8 = 518400 words, and the coded buffer holds 8 MiB.
    std::vector<uint64_t> picture(3840 * 1080 / 8), coded(1 << 20);
    auto bytes = RandomBytes(3840 * 1080, 5);
    std::memcpy(picture.data(), bytes.data(), bytes.size());
    auto describe = [](uint32_t format, uint32_t pitch, void* buffer, size_t size) {
        SKvUserBufferSurfaceDescription d{};
        d.size = sizeof d;
        d.width = 1920;
        d.height = 1080;
        // The bare numbers here equal named constants of KvCodecTypes.h: host memory, the default
        // surface kind, an interlaced frame (3) and the default face count.
        d.memoryLocation = 1;
        d.pitch = pitch;
        d.bitDepth = 8;
        d.bufferSize = static_cast<uint32_t>(size);
        d.buffer = buffer;
        d.surfaceFormat = format;
        d.surfaceKind = 1;
        d.polarity = 3;
        d.faceCount = 1;
        d.colorimetry = 2;
        return d;
    };
    for (auto _ : state) {
        auto source = describe(kKvFormat2vuy, 3840, picture.data(), picture.size() * 8);
        auto destination = describe(kKvFormatMpeg2Hd, 0, coded.data(), coded.size() * 8);
        in->AssignUserBufferReference(&source);
        out->AssignUserBufferReference(&destination);
        codec->compressFrame(in, out);
    }
    // One iteration encodes one frame, so the iteration count divided by wall time is the frame
    // rate.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    in->Release();
    out->Release();
    codec->release();
    // Benchmarks run one after another in the same process, so without this the ones that follow
    // would inherit the single processor.
    sched_setaffinity(0, sizeof(saved), &saved);
}
BENCHMARK(BM_EncodeFrame1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
