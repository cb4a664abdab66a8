// Speed of the sample conversions, each path, against a plain scalar loop: one 16-channel block of 512 frames.
#include "SampleConversion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr unsigned kBlockSamples = 16 * 512;

std::vector<float> tone(unsigned n)
{
    std::vector<float> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = 0.9f * std::sin(float(i) * 0.01f);
    return v;
}

// Samples per second of `convert` over a block, taken `chunk` samples per call (the single-sample path when the
// chunk is smaller than a group).
template <typename Src, typename Dst, typename Convert>
void run(benchmark::State& state, const std::vector<Src>& in, Convert convert)
{
    const unsigned chunk = unsigned(state.range(0));
    std::vector<Dst> out(in.size() * (sizeof(Dst) == 1 ? 3 : 1));
    for (auto _ : state) {
        for (unsigned i = 0; i + chunk <= kBlockSamples; i += chunk)
            convert(in.data() + i, out.data() + i * (sizeof(Dst) == 1 ? 3 : 1), chunk);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlockSamples);
}

void floatToInt32(benchmark::State& s) { run<float, SInt32>(s, tone(kBlockSamples), Float32ToNativeInt32_X86); }
void floatToSwapInt32(benchmark::State& s) { run<float, SInt32>(s, tone(kBlockSamples), Float32ToSwapInt32_X86); }
void floatToInt16(benchmark::State& s) { run<float, SInt16>(s, tone(kBlockSamples), Float32ToNativeInt16_X86); }
void floatToSwapInt16(benchmark::State& s) { run<float, SInt16>(s, tone(kBlockSamples), Float32ToSwapInt16_X86); }
void floatToInt24(benchmark::State& s) { run<float, UInt8>(s, tone(kBlockSamples), Float32ToNativeInt24_X86); }

std::vector<SInt32> words()
{
    std::vector<SInt32> v(kBlockSamples);
    for (unsigned i = 0; i < kBlockSamples; ++i)
        v[i] = SInt32(i * 2654435761u);
    return v;
}

std::vector<SInt16> halfWords()
{
    std::vector<SInt16> v(kBlockSamples);
    for (unsigned i = 0; i < kBlockSamples; ++i)
        v[i] = SInt16(i * 40503u);
    return v;
}

void int32ToFloat(benchmark::State& s) { run<SInt32, float>(s, words(), NativeInt32ToFloat32_X86); }
void swapInt32ToFloat(benchmark::State& s) { run<SInt32, float>(s, words(), SwapInt32ToFloat32_X86); }
void int16ToFloat(benchmark::State& s) { run<SInt16, float>(s, halfWords(), NativeInt16ToFloat32_X86); }
void swapInt16ToFloat(benchmark::State& s) { run<SInt16, float>(s, halfWords(), SwapInt16ToFloat32_X86); }

// The plain scalar loops the packed paths are measured against (round to nearest, halves upward, limited).
void scalarFloatToInt32(benchmark::State& s)
{
    run<float, SInt32>(s, tone(kBlockSamples), [](const float* src, SInt32* dst, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            const double y = std::floor(double(src[i]) * 2147483648.0 + 0.5);
            dst[i] = y >= 2147483647.0 ? 2147483647 : y <= -2147483648.0 ? INT32_MIN : SInt32(y);
        }
    });
}

void scalarInt32ToFloat(benchmark::State& s)
{
    run<SInt32, float>(s, words(), [](const SInt32* src, float* dst, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            dst[i] = float(src[i]) * (1.0f / 2147483648.0f);
    });
}

// 8,192 samples per call is the packed path on a whole block; 1 is the single-sample path.
#define PATHS ->Arg(kBlockSamples)->Arg(1)
BENCHMARK(floatToInt32) PATHS;
BENCHMARK(floatToSwapInt32) PATHS;
BENCHMARK(floatToInt16) PATHS;
BENCHMARK(floatToSwapInt16) PATHS;
BENCHMARK(floatToInt24) PATHS;
BENCHMARK(int32ToFloat) PATHS;
BENCHMARK(swapInt32ToFloat) PATHS;
BENCHMARK(int16ToFloat) PATHS;
BENCHMARK(swapInt16ToFloat) PATHS;
BENCHMARK(scalarFloatToInt32)->Arg(kBlockSamples);
BENCHMARK(scalarInt32ToFloat)->Arg(kBlockSamples);

}  // namespace
