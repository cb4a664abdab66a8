// What the playback SDK costs the host per played 1080 frame, next to a plain copy of the frame, in a real-time
// play of 1080i 59.94 with audio on the embedded machine (again with the machine's output recorder on, to compare);
// every field that left the box is checked for lateness.
#include "CommandUsage.h"
#include "VelnorPlaybackSDK.h"


#include <Hl40Testing/OutputWatch.h>
#include <IOKitLib/Embedded.h>
#include <KernelHost/Machine.h>
#include <Machine/Clock.h>

#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowBytes = kWidth * 2;
constexpr size_t kFrameBytes = size_t(kRowBytes) * kHeight;
constexpr uint32_t kChannels = 16;
constexpr size_t kPool = 12;
constexpr uint32_t kMaxBlockFrames = 1602;  // audio sample frames of one frame period: 1602 or 1601

struct OptionRow {
    const char* name;
    const char* help;
    long minimum;
    long maximum;
    long value;
};

// The bench's options: name, help, range and default.
OptionRow g_options[] = {
    {"--seconds", "seconds of real-time play", 1, 86400, 60},
    {"--copies", "plain copies of a frame timed for comparison", 10, 100000, 300},
    {"--record", "1: play again with the machine's recorder on the SDI output, and compare", 0, 1, 1},
};

std::string synopsis()
{
    std::string text = "[option value]...";
    for (const OptionRow& row : g_options) {
        char line[200];
        std::snprintf(line, sizeof line, "\n  %-10s %s, %ld to %ld (default %ld)", row.name, row.help, row.minimum,
                      row.maximum, row.value);
        text += line;
    }
    return text;
}

bool parse(int argc, char** argv)
{
    for (int i = 1; i < argc; i += 2) {
        OptionRow* found = nullptr;
        for (OptionRow& row : g_options)
            found = std::strcmp(argv[i], row.name) == 0 ? &row : found;
        if (!found || i + 1 >= argc)
            return false;
        found->value = std::strtol(argv[i + 1], nullptr, 10);
        if (found->value < found->minimum || found->value > found->maximum)
            return false;
    }
    return true;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double machineSeconds()
{
    return double(Machine::Clock::get().now()) * 1e-9;
}

double boxSeconds(const Emulator::Box& box)
{
    return double(box.engineWorkTime()) * 1e-9;
}

double copyMicroseconds(long copies)
{
    std::vector<uint8_t> source(kFrameBytes, 0x80), target(kFrameBytes);
    const double start = wallSeconds();
    for (long i = 0; i < copies; i++) {
        source[size_t(i) % kFrameBytes] = uint8_t(i);
        std::memcpy(target.data(), source.data(), kFrameBytes);
    }
    volatile uint8_t keep = target[size_t(copies) % kFrameBytes];
    (void)keep;
    return (wallSeconds() - start) * 1e6 / double(copies);
}

bool setMode1080i()
{
    uint32_t count = 0;
    getNumberOfDisplayModesVelnorSDK(&count);
    for (uint32_t index = 0; index < count; index++) {
        SDisplayModeVelnorSDK mode{};
        getDisplayModeVelnorSDK(index, &mode);
        const std::string name = mode.name;
        if (name.find(" - 1080i 59.94") != std::string::npos && name.ends_with(" YUV 8-bit"))
            return setDisplayModeVelnorSDK(index);
    }
    return false;
}

struct Counter {
    std::atomic<uint64_t> calls{0};
    static void count(void* context) { static_cast<Counter*>(context)->calls++; }
};

// A program's pool of frames and audio blocks, each refilled once the driver is done with it (the pool is
// longer than the driver's queues).
class Program {
public:
    // Adds the next frame and its audio; waits while the driver's queue is full.
    void addFrame(bool playing)
    {
        const double makingStart = threadCpuSeconds();
        std::vector<uint8_t>& frame = m_frames[m_added % kPool];
        std::memset(frame.data(), int(uint8_t(m_added)), kFrameBytes);
        const uint32_t sampleFrames = (m_added % 5) % 2 == 0 ? kMaxBlockFrames : kMaxBlockFrames - 1;
        int32_t* samples = m_blocks[m_added % kPool].data();
        for (size_t i = 0; i < size_t(sampleFrames) * kChannels; i++)
            samples[i] = m_sample++;
        makingCpu += threadCpuSeconds() - makingStart;
        bool wasStarving = false;
        addVideoFrameVelnorSDK(frame.data(), kWidth, kHeight, kRowBytes, &wasStarving);
        starving += playing && wasStarving ? 1 : 0;
        m_added++;
        addAudioSamplesVelnorSDK(reinterpret_cast<uint8_t*>(samples), int(sampleFrames), &wasStarving);
    }

    double makingCpu = 0;  // the program's own work on its frames and audio
    uint64_t starving = 0;

private:
    std::vector<std::vector<uint8_t>> m_frames =
        std::vector<std::vector<uint8_t>>(kPool, std::vector<uint8_t>(kFrameBytes));
    std::vector<std::vector<int32_t>> m_blocks =
        std::vector<std::vector<int32_t>>(kPool, std::vector<int32_t>(size_t(kMaxBlockFrames) * kChannels));
    uint64_t m_added = 0;
    int32_t m_sample = 0;
};

// The machine's own cost per second of machine time while the SDK is open and nothing plays.
struct Idle {
    double cpuPerSecond = 0;
    double boxPerSecond = 0;
};

struct PlayResult {
    double played = 0, wall = 0, cpu = 0, making = 0, boxWork = 0;
    uint64_t copied = 0, late = 0, starving = 0, fields = 0;
    // Process CPU beyond the idle machine per frame copied to the board.
    double totalPerFrame(const Idle& idle) const
    {
        return copied ? (cpu - idle.cpuPerSecond * played) * 1e6 / double(copied) : 0;
    }
};

// Plays for `seconds` of machine time; `beforeStop` runs once the time is played, before the play stops.
PlayResult play(Emulator::Box& box, Program& program, Counter& videoDone, long seconds,
                const std::function<void()>& beforeStop = {})
{
    uint32_t room = 0, queued = 0;
    getMaxNumberOfVideoFramesVelnorSDK(&room);
    while (getNumberOfQueuedVideoFramesVelnorSDK(&queued) && queued < room)
        program.addFrame(false);
    uint64_t tick = 0;
    uint32_t ticksPerFrame = 0;
    getClockTickVelnorSDK(&tick, &ticksPerFrame);
    Hl40Testing::OutputWatch watch(box);
    PlayResult result;
    const uint64_t doneBefore = videoDone.calls.load(), starvingBefore = program.starving;
    const double makingBefore = program.makingCpu, boxStart = boxSeconds(box);
    const double cpuStart = cpuSeconds(), wallStart = wallSeconds(), machineStart = machineSeconds();
    playAtVelnorSDK(tick + 4 * ticksPerFrame, true, true);
    while (machineSeconds() - machineStart < double(seconds)) {
        program.addFrame(true);
        watch.poll(box);
    }
    watch.poll(box);
    watch.stop();
    result.cpu = cpuSeconds() - cpuStart;
    result.wall = wallSeconds() - wallStart;
    result.played = machineSeconds() - machineStart;
    result.making = program.makingCpu - makingBefore;
    result.boxWork = boxSeconds(box) - boxStart;
    if (beforeStop)
        beforeStop();
    stopVelnorSDK();
    result.copied = videoDone.calls.load() - doneBefore;
    result.late = watch.late;
    result.fields = watch.fields;
    result.starving = program.starving - starvingBefore;
    return result;
}

void report(const PlayResult& r, const Idle& idle, double copyUs)
{
    std::printf("play of %.1f s of machine time in %.1f s: %llu frames copied to the board, %.0f frames out, "
                "%llu late fields, %llu adds that found the engine starving\n",
                r.played, r.wall, static_cast<unsigned long long>(r.copied), double(r.fields) / 2,
                static_cast<unsigned long long>(r.late), static_cast<unsigned long long>(r.starving));
    // The play's own share: what the process spent beyond the idle machine over the same machine time, split into
    // the program's making of its frames, the emulated box's engines, and the rest: the SDK, the drivers and the
    // kernel host.
    auto perFrame = [&](double seconds) { return r.copied ? seconds * 1e6 / double(r.copied) : 0; };
    const double total = r.totalPerFrame(idle);
    const double engines = perFrame(r.boxWork - idle.boxPerSecond * r.played), program = perFrame(r.making);
    const double sdk = total - engines - program;
    std::printf("process CPU (program, SDK, kernel host and emulated box): %.0f us in all; the machine idle: %.0f us "
                "per frame period\n",
                r.cpu * 1e6, idle.cpuPerSecond * 1e6 * 1001 / 30000);
    std::printf("per frame copied to the board: %.0f us beyond the idle machine: the program making its frame and "
                "audio %.0f us, the emulated box's engines %.0f us\n",
                total, program, engines);
    std::printf("the SDK's play path on the host (SDK, drivers and kernel host): %.0f us per frame copied to the "
                "board (%.1f plain copies)\n",
                sdk, sdk / copyUs);
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (!parse(argc, argv))
        return usage.wrong();
    const long seconds = g_options[0].value;
    const double copyUs = copyMicroseconds(g_options[1].value);

    std::string error;
    KernelHost::Machine* machine = KernelHost::Machine::programMachine(error);
    if (!machine || machine->boxCount() == 0 || !openVelnorSDK() || !setMode1080i()) {
        std::fprintf(stderr, "playback_sdk_bench: no box to play on %s\n", error.c_str());
        return 1;
    }
    Emulator::Box& box = machine->box(0);
    Counter videoDone;
    registerForVideoCompletionVelnorSDK(&Counter::count, &videoDone);
    const double idleCpuStart = cpuSeconds(), idleBoxStart = boxSeconds(box), idleStart = machineSeconds();
    Machine::sleepFor(3 * Machine::kNanosPerSecond);
    const double idleSeconds = machineSeconds() - idleStart;
    const Idle idle{(cpuSeconds() - idleCpuStart) / idleSeconds, (boxSeconds(box) - idleBoxStart) / idleSeconds};

    Program program;
    const PlayResult plain = play(box, program, videoDone, seconds);
    std::printf("plain copy of a 1080 frame (%zu bytes): %.0f us\n", kFrameBytes, copyUs);
    report(plain, idle, copyUs);
    uint64_t late = plain.late;
    if (g_options[2].value) {
        // The same play again with the machine's recorder on the SDI output, into a file of a folder of its own
        // (under TMPDIR, else /tmp: what the file system costs is part of the figure).
        const char* temporary = getenv("TMPDIR");
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/hl40-bench-recording-XXXXXX";
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        if (!mkdtemp(folder.data())) {
            std::fprintf(stderr, "playback_sdk_bench: no folder for the recording\n");
            return 1;
        }
        const std::string movie = std::string(folder.data()) + "/sdi.mov";
        machine->recordOutput(0, {movie, {}});
        std::string recordError;
        std::optional<std::array<KernelHost::OutputRecorder::Counts, 2>> counts;
        const PlayResult recorded =
            play(box, program, videoDone, seconds, [&] { counts = machine->stopRecording(0, &recordError); });
        std::printf("\nthe same play recorded (%s: %llu pictures, %llu late fields%s%s)\n", movie.c_str(),
                    static_cast<unsigned long long>(counts ? (*counts)[0].pictures : 0),
                    static_cast<unsigned long long>(counts ? (*counts)[0].lateFields : 0),
                    recordError.empty() ? "" : ", ", recordError.c_str());
        report(recorded, idle, copyUs);
        std::printf("recording costs %.2f times the play without it (process CPU per frame beyond the idle machine)\n",
                    recorded.totalPerFrame(idle) / plain.totalPerFrame(idle));
        std::remove(movie.c_str());
        rmdir(folder.data());
        late += recorded.late;
    }
    closeVelnorSDK();
    std::fflush(stdout);
    IOKitLib::Embedded::shutdownHost();
    return late == 0 ? 0 : 1;
}
