// Benchmarks of the GP-DMA engine moving 1920x1080 frames between host and board memory, against a plain
// memcpy of the same bytes, and of the scaler on a 1080i frame. Virtual time with the engines' rates raised, so
// what is measured is the copying work itself.
#include "EngineHost.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace EmulatorTest;

constexpr size_t kLine = 5120, kRow = kLine + 256, kLines = 1080;  // 1920 pixels of format 3, padded host rows
constexpr uint32_t kBoard = 5529600;

struct Bench {
    Bench()
    {
        useVirtualTime();
        Emulator::Faults faults;
        faults.gpDmaBytesPerSecond = uint64_t(1) << 50;
        faults.scalerPixelsPerSecond = uint64_t(1) << 50;
        box->setFaults(faults);
    }
    void waitFor(uint32_t bit)
    {
        while (!(host.read(Offset::InterruptStatus) & bit))
            advance(kNanosPerMicro);
        host.write(Offset::InterruptAcknowledge, bit);
    }

    AttachedBox box;
    Host host{*box};
    GpDmaHost dma{box, host};
};

void GpDmaFrameToBoardAndBack(benchmark::State& state)
{
    Bench bench;
    std::vector<uint8_t> frame(kRow * kLines, 0x5A), back(kRow * kLines);
    for (auto _ : state) {
        bench.dma.start(frame, kBoard, kGpDmaStart | kGpDmaLineMode | kGpDmaToBoard, kLine / 4, kRow - kLine);
        bench.waitFor(1u << 20);
        bench.dma.start(back, kBoard, kGpDmaStart | kGpDmaLineMode, kLine / 4, kRow - kLine);
        bench.waitFor(1u << 20);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kLine * kLines);
}
BENCHMARK(GpDmaFrameToBoardAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void MemcpyFrameToBoardAndBack(benchmark::State& state)
{
    Bench bench;
    std::vector<uint8_t> frame(kRow * kLines, 0x5A), back(kRow * kLines);
    uint8_t* board = bench.box->boardMemory() + kBoard;
    for (auto _ : state) {
        memcpy(board, frame.data(), kLine * kLines);
        memcpy(back.data(), board, kLine * kLines);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kLine * kLines);
}
BENCHMARK(MemcpyFrameToBoardAndBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1080i 59.94 frame in format 3 down to NTSC, field by field, as playback's secondary output gets it.
void Scaler1080iFrameToNtsc(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        for (int field = 0; field < 2; ++field) {
            queueScaler(bench.host, {3, 1920, 540, 1920, 0, 3, 720, 243, 720, 0x2000000 + uint32_t(field) * 0x100000,
                                     0, 0, field, false, field == 1, 1u << 30});
            bench.waitFor(1u << 12);
        }
    }
}
BENCHMARK(Scaler1080iFrameToNtsc)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame copied unscaled.
void Scaler1080iFrameCopy(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        queueScaler(bench.host, {3, 1920, 1080, 1920, 0, 3, 1920, 1080, 1920, 0x2000000});
        bench.waitFor(1u << 12);
    }
}
BENCHMARK(Scaler1080iFrameCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
