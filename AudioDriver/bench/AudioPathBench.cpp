// Cost on the host of a second of 16-channel 48 kHz audio through the whole path (audio-device interface, engine
// user client, the family's client side, the audio driver, GP-DMA and the emulated box's audio engines): process
// CPU time per machine second while playing or recording, against the same machine left idle.
#include <AudioDevice/AudioDevice.h>
#include <KernelHost/Machine.h>
#include <Machine/Clock.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr char kOutputName[] = "Velnor HL40 Audio Output";
constexpr char kInputName[] = "Velnor HL40 Audio Input";

std::unique_ptr<KernelHost::Machine> g_machine;

// One machine second, in the steps a program's pacing would see; what the box played is taken as it goes.
void machineSecond()
{
    for (int step = 0; step < 20; ++step) {
        Machine::Clock::get().advance(Machine::kNanosPerSecond / 20);
        benchmark::DoNotOptimize(g_machine->box(0).takeAudioPlayed());
        benchmark::DoNotOptimize(g_machine->box(0).takeAudioCaptured());
    }
}

// Stopping waits for the transfers under way to end: time runs meanwhile.
void close(std::unique_ptr<AudioDevice::Device>& device)
{
    Machine::Clock::get().setAutoAdvance(true);
    device.reset();
    Machine::Clock::get().setAutoAdvance(false);
}

IOReturn start(AudioDevice::Device& device)
{
    if (device.isOutput())
        return device.startOutput([](float* samples, uint32_t frames, uint64_t time) {
            for (uint32_t i = 0; i < frames * 16; ++i)
                samples[i] = 0.5f * std::sin(float(time * 16 + i) * 0.001f);
        });
    return device.startInput([](const float* samples, uint32_t frames, uint64_t, uint64_t) {
        benchmark::DoNotOptimize(samples[frames * 16 - 1]);
    });
}

// The device of that name plays or records for the benchmark's machine seconds (none: the machine idles).
void run(benchmark::State& state, const char* name)
{
    std::unique_ptr<AudioDevice::Device> device = name ? AudioDevice::Device::open(name) : nullptr;
    if (name && (!device || start(*device) != kIOReturnSuccess)) {
        close(device);
        state.SkipWithError("the box's audio device did not start");
        return;
    }
    machineSecond();  // past the start
    for (auto _ : state)
        machineSecond();
    state.counters["machine_seconds"] = double(state.iterations());
    close(device);
}

void BM_MachineSecondIdle(benchmark::State& state) { run(state, nullptr); }
void BM_MachineSecondPlaying(benchmark::State& state) { run(state, kOutputName); }
// The box's two engines share one audio token: a program plays or records, never both at once.
void BM_MachineSecondRecording(benchmark::State& state) { run(state, kInputName); }

BENCHMARK(BM_MachineSecondIdle)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MachineSecondPlaying)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_MachineSecondRecording)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    Machine::Clock::get().useVirtualTime(true);
    std::string error;
    g_machine = KernelHost::Machine::boot("standard", error);
    if (!g_machine) {
        std::fprintf(stderr, "audio_path_bench: the machine did not boot: %s\n", error.c_str());
        return 1;
    }
    Machine::Clock::get().advance(2 * Machine::kNanosPerSecond);
    Machine::Clock::get().setAutoAdvance(false);
    benchmark::RunSpecifiedBenchmarks();
    Machine::Clock::get().setAutoAdvance(true);
    g_machine.reset();
    benchmark::Shutdown();
    return 0;
}
