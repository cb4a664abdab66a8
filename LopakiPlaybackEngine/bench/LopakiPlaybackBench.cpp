// The player's engine playing 1080i 59.94 movies (ProRes, MPEG-2 intra) out of the embedded machine's box on the
// real clock: late fields at the box's output, and the CPU per played frame next to FFmpeg's own decode of the same
// file. The process also runs the embedded machine (kernel host, clock, the emulated box's engines), which stands
// in for the computer's kernel and the hardware: the player's CPU is that of the threads the engine started (its
// readers, feeders and command thread, the decoder's workers, the SDK's notification thread), with the driver
// calls made on them. With --beside "<command>", each movie plays again while the command runs (a parallel build
// of the project, say), and the late fields of both plays are printed side by side with the machine's load.
#include "CommandUsage.h"
#include "DecompressedBuffer.h"
#include "PlaybackEngineClass.h"
#include "VelnorPlaybackSDK.h"

#include <Foundation/NSAutoreleasePool.h>
#include <Hl40Testing/OutputWatch.h>
#include <IOKitLib/Embedded.h>
#include <KernelHost/Machine.h>
#include <Machine/Clock.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int kLoopFrames = 120;
constexpr Machine::Time kLoadRampSeconds = 20;

double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The CPU time of each thread of this process, by thread id: the kernel's CPU clock of a thread is named by its id
// (as pthread_getcpuclockid names it).
std::map<long, double> threadCpuSeconds()
{
    std::map<long, double> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (dirent* entry = readdir(tasks)) {
        const long tid = std::strtol(entry->d_name, nullptr, 10);
        timespec used{};
        if (tid > 0 && clock_gettime(clockid_t((~tid) << 3 | 6), &used) == 0)
            threads[tid] = double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
    }
    closedir(tasks);
    return threads;
}

long currentThreadId()
{
    return long(syscall(SYS_gettid));
}

// CPU seconds over a play: the player's threads, the machine's (those that ran before any engine existed) and the
// bench's own (its watch of the output, on the main thread).
struct ThreadCpu {
    double player = 0;
    double machine = 0;
    double bench = 0;
};

ThreadCpu threadCpuBetween(const std::map<long, double>& start, const std::map<long, double>& end,
                           const std::set<long>& machineThreads)
{
    ThreadCpu split;
    for (const auto& [tid, seconds] : end) {
        const auto before = start.find(tid);
        const double used = seconds - (before == start.end() ? 0.0 : before->second);
        double& group = tid == currentThreadId() ? split.bench
                        : machineThreads.count(tid) ? split.machine
                                                    : split.player;
        group += used;
    }
    return split;
}

double machineSeconds()
{
    return double(Machine::Clock::get().now()) * 1e-9;
}

// The machine's load over the last minute.
double loadAverage()
{
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

// A shell command run in a process group of its own, so that all it starts ends with it, on every processor (the
// bench itself may be pinned to a few: the load is the machine's, as a build beside the player would be).
class Load {
public:
    explicit Load(const std::string& command)
    {
        m_group = fork();
        if (m_group == 0) {
            setpgid(0, 0);
            cpu_set_t every;
            CPU_ZERO(&every);
            for (long cpu = 0; cpu < sysconf(_SC_NPROCESSORS_ONLN) && cpu < CPU_SETSIZE; ++cpu)
                CPU_SET(size_t(cpu), &every);
            sched_setaffinity(0, sizeof every, &every);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (m_group > 0)
            setpgid(m_group, m_group);
    }
    ~Load()
    {
        if (m_group <= 0)
            return;
        kill(-m_group, SIGTERM);
        waitpid(m_group, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    bool started() const { return m_group > 0; }

private:
    pid_t m_group = -1;
};

bool ffmpeg(const std::string& arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    return std::system(command.c_str()) == 0;
}

// FFmpeg's CPU per frame decoding the movie to 2vuy, on one thread as the engine decodes.
double ffmpegDecodeMicroseconds(const std::string& path)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (!ffmpeg("-threads 1 -i '" + path + "' -pix_fmt uyvy422 -f null -"))
        return 0.0;
    return (cpuSeconds(RUSAGE_CHILDREN) - before) * 1e6 / kLoopFrames;
}

struct Errors : ApplicationCallbackProtocol
{
    void displayError(int32_t code) override { std::fprintf(stderr, "lopaki_playback_bench: error %d\n", code); }
    void sendBufferToLiveWindow(DecompressedBuffer* buffer) override { buffer->releasePixelBuffer(); }
};

struct Play {
    bool played = false;
    unsigned long long late = 0;
    double loadBefore = 0;
    double loadAfter = 0;
};

Play playMovie(Emulator::Box& box, const std::set<long>& machineThreads, const char* name, const std::string& path,
               long seconds)
{
    NSAutoreleasePool pool;
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(path));
    int32_t error = 0;
    PlaybackEngineClass* engine =
        element ? PlaybackEngineClass::engineWithPlaylist(PlaylistClass::playlistWithElement(element), true, &error)
                : nullptr;
    if (!engine || engine->takeHardwareControl() != 0) {
        std::fprintf(stderr, "lopaki_playback_bench: %s does not play (error %d)\n", name, error);
        return {};
    }
    Errors errors;
    engine->setAppCallback(&errors);
    engine->setIsLoopingEnabled(true);
    engine->scrubAtFrame(0);
    Machine::sleepFor(Machine::kNanosPerSecond / 2);
    box.recordOutputPictures(Emulator::VideoOutput::Main, 0);
    Hl40Testing::OutputWatch watch(box);
    const double cpuStart = cpuSeconds(RUSAGE_SELF), boxStart = double(box.engineWorkTime()) * 1e-9;
    const std::map<long, double> threadsStart = threadCpuSeconds();
    const double loadBefore = loadAverage();
    const double start = machineSeconds();
    engine->play();
    while (machineSeconds() - start < double(seconds)) {
        Machine::sleepFor(Machine::kNanosPerSecond / 120);
        watch.poll(box);
    }
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
    const double boxWork = double(box.engineWorkTime()) * 1e-9 - boxStart;
    const ThreadCpu threads = threadCpuBetween(threadsStart, threadCpuSeconds(), machineThreads);
    engine->stop();
    engine->resignHardwareControl();
    engine->terminateObject();
    const double frames = double(watch.fields) / 2;
    const double decodeUs = ffmpegDecodeMicroseconds(path);
    auto perFrame = [frames](double seconds) { return frames > 0 ? seconds * 1e6 / frames : 0; };
    auto timesDecode = [decodeUs](double us) { return decodeUs > 0 ? us / decodeUs : 0; };
    const double playerUs = perFrame(threads.player), lessBoxUs = perFrame(cpu - boxWork);
    const double loadAfter = loadAverage();
    std::printf("%s: %.0f frames in %ld s, %llu late fields (load %.1f to %.1f)\n", name, frames, seconds,
                static_cast<unsigned long long>(watch.late), loadBefore, loadAfter);
    std::printf("  process CPU per frame %.0f us: the player's threads %.0f us, the machine's threads (kernel host, "
                "clock) %.0f us, the bench's watch %.0f us; the emulated box's engines, on any thread, %.0f us\n",
                perFrame(cpu), playerUs, perFrame(threads.machine), perFrame(threads.bench), perFrame(boxWork));
    std::printf("  FFmpeg's decode to 2vuy on one thread %.0f us per frame: the player costs %.2f times that (the "
                "process less the box's engines %.2f times)\n",
                decodeUs, timesDecode(playerUs), timesDecode(lessBoxUs));
    return {true, static_cast<unsigned long long>(watch.late), loadBefore, loadAfter};
}

// The movie played as the machine is and, with a load command, again while it runs; both counts side by side.
int playQuietAndLoaded(Emulator::Box& box, const std::set<long>& machineThreads, const char* name,
                       const std::string& path, long seconds, const std::string& loadCommand)
{
    const Play quiet = playMovie(box, machineThreads, name, path, seconds);
    if (!quiet.played)
        return 1;
    if (loadCommand.empty())
        return quiet.late == 0 ? 0 : 1;
    Play loaded;
    {
        Load load(loadCommand);
        if (!load.started())
            return 1;
        Machine::sleepFor(kLoadRampSeconds * Machine::kNanosPerSecond);  // until the command's work is under way
        loaded = playMovie(box, machineThreads, name, path, seconds);
    }
    if (!loaded.played)
        return 1;
    std::printf("%s, late fields in %ld s: %llu as the machine was (load %.1f to %.1f), %llu beside the load command "
                "(load %.1f to %.1f)\n",
                name, seconds, quiet.late, quiet.loadBefore, quiet.loadAfter, loaded.late, loaded.loadBefore,
                loaded.loadAfter);
    return quiet.late == 0 && loaded.late == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "[--seconds N] [--beside \"<load command>\"] (default 60 s)");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    long seconds = 60;
    std::string loadCommand;
    bool usable = argc % 2 == 1;
    for (int i = 1; usable && i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::strtol(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--beside") == 0)
            loadCommand = argv[i + 1];
        else
            usable = false;
    }
    if (!usable || seconds < 1)
        return usage.wrong();
    char folder[] = "/tmp/lopaki-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    std::string tones;
    for (int c = 0; c < 16; ++c)
        tones += (c ? "|" : "") + std::string("0.25*sin(2*PI*t*") + std::to_string(375 + 187 * c) + ")";
    const std::string input = "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -f lavfi -i 'aevalsrc=exprs=" +
                              tones + ":s=48000' -frames:v " + std::to_string(kLoopFrames) +
                              " -c:a pcm_s24le -shortest -flags +ildct+ilme -vf setfield=tff ";
    const std::string prores = std::string(folder) + "/prores.mov";
    const std::string mpeg2 = std::string(folder) + "/mpeg2.mov";
    if (!ffmpeg(input + "-c:v prores_ks -profile:v 2 '" + prores + "'") ||
        !ffmpeg(input + "-c:v mpeg2video -g 1 -pix_fmt yuv422p -b:v 50M '" + mpeg2 + "'")) {
        std::fprintf(stderr, "lopaki_playback_bench: FFmpeg could not make the movies\n");
        return 1;
    }
    std::string error;
    KernelHost::Machine* machine = KernelHost::Machine::programMachine(error);
    if (!machine || machine->boxCount() == 0) {
        std::fprintf(stderr, "lopaki_playback_bench: no box to play on %s\n", error.c_str());
        return 1;
    }
    Machine::sleepFor(Machine::kNanosPerSecond);
    std::set<long> machineThreads;
    for (const auto& thread : threadCpuSeconds())
        machineThreads.insert(thread.first);
    machineThreads.erase(currentThreadId());
    int result =
        playQuietAndLoaded(machine->box(0), machineThreads, "ProRes 422 1080i 59.94", prores, seconds, loadCommand);
    result |= playQuietAndLoaded(machine->box(0), machineThreads, "MPEG-2 intra 4:2:2 1080i 59.94", mpeg2, seconds,
                                 loadCommand);
    IOKitLib::Embedded::shutdownHost();
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return result;
}
