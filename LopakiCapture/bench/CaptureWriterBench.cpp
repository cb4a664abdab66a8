// The movie writer on the real disk: 1080i 59.94 '2vuy' frames with 16 channels of audio, written (1) as fast as the
// writer takes them, against a plain sequential write of the same bytes to the same folder, both ending with an
// fsync, the two alternating several times (a shared disk's speed swings from one write to the next); (2) at the
// input's own pace for the given length, counting the frames the writer reported dropped. Both take the frames
// from a ring larger than the processor's caches, as a capture takes them from the digitizer's. Each write gives
// the process's CPU (every thread, user and system) per frame, also counted in copies of one frame out of the ring.
#include "CommandUsage.h"
#include "ShowError.h"
#include "VlnMovieWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;
constexpr TimeScale kScale = 2997;
constexpr uint32_t kChannels = 16;
constexpr double kFramesPerSecond = 29.97;
constexpr uint32_t kAudioPerFrame = 1602;  // 48 kHz at 29.97, about
constexpr size_t kAudioBytesWritten = size_t(kAudioPerFrame) * kChannels * 3;  // 24-bit in the file
constexpr int kRingFrames = 16;  // 64 MB
// As fast as the disk takes them: enough frames waiting that the writer never idles while the next is copied, and no
// more, as in a capture whose disk keeps up (more waiting measure only the first touch of their buffers' memory).
constexpr size_t kFramesWaiting = 6;

struct Option {
    const char* name;
    const char* help;
    const char* value;
};

Option g_options[] = {
    {"--folder", "folder the movie and the plain file are written to (required)", nullptr},
    {"--seconds", "length of the recording, in seconds of input (60; 600 for ten minutes)", "60"},
    {"--mode", "throughput, realtime or both", "both"},
    {"--runs", "throughput: pairs of writes, their order alternating", "3"},
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's CPU so far, its threads' (ended ones too) and the system's work for them.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds run by each thread but this one: the movie toolbox's emulated machine runs beside the writer in this
// process, and its threads are no part of the writer's cost.
std::map<std::string, double> otherThreadsSeconds()
{
    std::map<std::string, double> seconds;
    const std::string self = std::to_string(gettid());
    DIR* tasks = opendir("/proc/self/task");
    while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
        const std::string tid = entry->d_name;
        FILE* stat = tid[0] != '.' && tid != self ? fopen(("/proc/self/task/" + tid + "/schedstat").c_str(), "r")
                                                  : nullptr;
        unsigned long long nanoseconds = 0;
        if (stat && fscanf(stat, "%llu", &nanoseconds) == 1)
            seconds[tid] = double(nanoseconds) / 1e9;
        if (stat)
            fclose(stat);
    }
    if (tasks)
        closedir(tasks);
    return seconds;
}

// What a write took: its wall time and the CPU of the threads that did it (this one and those it started).
struct Cost {
    double seconds = 0;
    double cpu = 0;
};

struct Meter {
    Clock::time_point start = Clock::now();
    std::map<std::string, double> others = otherThreadsSeconds();
    double cpuStart = cpuSeconds();
    Cost cost() const
    {
        const double cpu = cpuSeconds() - cpuStart;
        double othersRun = 0;
        for (const auto& [tid, seconds] : otherThreadsSeconds())
            if (auto before = others.find(tid); before != others.end())
                othersRun += seconds - before->second;
        return Cost{secondsSince(start), cpu - othersRun};
    }
};

// Frames and audio as the compressor and the data callback hand them over.
class Source : public VlnSoundFormatSource {
public:
    Source()
    {
        ICMEncodedFrameOutputRecord output{deliver, this, nullptr};
        ICMCompressionSessionCreate(nullptr, kWidth, kHeight, '2vuy', kScale, nullptr, nullptr, &output, &m_session);
        m_pictures.resize(kFrameBytes * kRingFrames);
        for (size_t i = 0; i < m_pictures.size(); ++i)
            m_pictures[i] = uint8_t(i % 2 ? 16 + i % 219 : 128);
        m_audio.assign(size_t(kAudioPerFrame) * kChannels, 0x12345600);
    }
    ~Source() override { ICMCompressionSessionRelease(m_session); }
    OSErr getSoundFormat(TimeScale* timeScale, AudioStreamBasicDescription* format) override
    {
        *timeScale = 48000;
        *format = AudioStreamBasicDescription{48000, kAudioFormatLinearPCM, 0x4 | 0x8, 4 * kChannels, 1,
            4 * kChannels, kChannels, 32, 0};
        return noErr;
    }
    // One frame period: the frame and its audio; the number of drops the writer reported so far.
    void frame(VlnMovieWriter& writer, int n)
    {
        m_writer = &writer;
        CVPixelBufferRef buffer = nullptr;
        CVPixelBufferCreateWithBytes(nullptr, kWidth, kHeight, '2vuy', picture(n), kWidth * 2, nullptr, nullptr,
            nullptr, &buffer);
        ICMCompressionSessionEncodeFrame(
            m_session, buffer, TimeValue64(n) * 100, 0, kICMValidTime_DisplayTimeStampIsValid, nullptr, nullptr, nullptr);
        CVPixelBufferRelease(buffer);
        if (writer.writeAudioToMovie(m_audio.data(), long(m_audio.size() * 4), nullptr, n, this, 0)
            == codecDroppedFrameErr)
            ++dropped;
    }
    void complete() { ICMCompressionSessionCompleteFrames(m_session, true, 0, 0); }
    uint8_t* picture(int n) { return m_pictures.data() + size_t(n % kRingFrames) * kFrameBytes; }
    long dropped = 0;

private:
    static OSStatus deliver(void* refCon, ICMCompressionSessionRef, OSStatus error, ICMEncodedFrameRef frame, void*)
    {
        auto* source = static_cast<Source*>(refCon);
        if (!error && source->m_writer->addFrameToMovie(ICMEncodedFrameRetain(frame)) == codecDroppedFrameErr)
            ++source->dropped;
        return error;
    }
    ICMCompressionSessionRef m_session = nullptr;
    std::vector<uint8_t> m_pictures;  // the ring
    std::vector<int32_t> m_audio;
    VlnMovieWriter* m_writer = nullptr;
};

void syncFile(const std::string& path)
{
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
}

// Writes a movie of `frames` frames; frames come at the input's pace when `paced`. Its cost, drops counted.
Cost writeMovie(const std::string& path, int frames, bool paced, Source& source, long* dropped)
{
    std::unique_ptr<VlnMovieWriter> writer = VlnMovieWriter::initWithWidth(kWidth, kHeight);
    source.dropped = 0;
    const Meter meter;
    const Clock::time_point start = meter.start;
    if (writer->setupMovie(path) != noErr) {
        fprintf(stderr, "cannot create %s\n", path.c_str());
        exit(1);
    }
    writer->startRecording();
    writer->setTimecodeParameters(TimeCodeDef{tcDropFrame, kScale, 100, 30, 0}, TimeCodeTime{1, 0, 0, 0});
    for (int n = 0; n < frames; ++n) {
        if (paced)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(n / kFramesPerSecond));
        else
            while (writer->queuedFrameCount() >= kFramesWaiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        source.frame(*writer, n);
    }
    writer->stopCompression();
    source.complete();
    while (!writer->isWritingDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writer->finishOutputMovie();
    syncFile(path);
    *dropped = source.dropped;
    return meter.cost();
}

void writeAll(int descriptor, const void* bytes, size_t size)
{
    if (write(descriptor, bytes, size) != ssize_t(size)) {
        perror("write");
        exit(1);
    }
}

// The same frames and as many bytes of sound written in order with plain writes, then fsync.
Cost writePlain(const std::string& path, int frames, Source& source)
{
    const std::vector<uint8_t> sound(kAudioBytesWritten, 0x56);
    const Meter meter;
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int n = 0; n < frames; ++n) {
        writeAll(descriptor, source.picture(n), kFrameBytes);
        writeAll(descriptor, sound.data(), sound.size());
    }
    fsync(descriptor);
    close(descriptor);
    return meter.cost();
}

// Milliseconds of one 1080 '2vuy' frame's copy out of the ring (the median of many), the unit of the CPU figures.
double frameCopyMilliseconds(Source& source)
{
    std::vector<uint8_t> to(kFrameBytes);
    memset(to.data(), 0, to.size());  // its pages in, as a reused buffer's are
    std::vector<double> times;
    for (int n = 0; n < 4 * kRingFrames; ++n) {
        const double cpu = cpuSeconds();
        memcpy(to.data(), source.picture(n), kFrameBytes);
        times.push_back((cpuSeconds() - cpu) * 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// "<ms> ms of CPU a frame (<n> frame copies)".
std::string cpuPerFrame(const Cost& cost, int frames, double copyMilliseconds)
{
    const double perFrame = cost.cpu * 1e3 / frames;
    char text[96];
    snprintf(text, sizeof text, "%.2f ms of CPU a frame (%.1f frame copies)", perFrame, perFrame / copyMilliseconds);
    return text;
}

// The one-minute load average, printed beside each pair: on a shared machine it says how far a pair can be trusted.
double load()
{
    double averages[1] = {0};
    return getloadavg(averages, 1) == 1 ? averages[0] : -1;
}

// The least time and the least CPU of several writes.
Cost best(const std::vector<Cost>& costs)
{
    Cost least = costs.front();
    for (const Cost& cost : costs) {
        least.seconds = std::min(least.seconds, cost.seconds);
        least.cpu = std::min(least.cpu, cost.cpu);
    }
    return least;
}

// Pairs of a plain write and the writer, each measured after the other's file is gone and the disk has taken what
// was pending, the first of a pair alternating; every pair is printed, then the best of each and the median ratio.
void compareThroughput(const std::string& movie, const std::string& plain, int frames, uint64_t movieBytes, int runs,
    Source& source, double copyMilliseconds)
{
    std::vector<Cost> writerCosts, plainCosts;
    std::vector<double> ratios;
    auto timePlain = [&] {
        sync();
        plainCosts.push_back(writePlain(plain, frames, source));
        unlink(plain.c_str());
    };
    long dropped = 0;
    auto timeWriter = [&] {
        sync();
        writerCosts.push_back(writeMovie(movie, frames, false, source, &dropped));
        unlink(movie.c_str());
    };
    auto report = [&](const char* what, const Cost& writer, const Cost& sequential) {
        printf("throughput%s: %d frames + audio, %.2f GB: writer %.2f s (%.0f MB/s), plain write %.2f s (%.0f MB/s), "
               "ratio %.2f, load %.1f\n  writer %s, plain write %s\n",
            what, frames, double(movieBytes) / 1e9, writer.seconds, double(movieBytes) / writer.seconds / 1e6,
            sequential.seconds, double(movieBytes) / sequential.seconds / 1e6, sequential.seconds / writer.seconds,
            load(), cpuPerFrame(writer, frames, copyMilliseconds).c_str(),
            cpuPerFrame(sequential, frames, copyMilliseconds).c_str());
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            timePlain();
            timeWriter();
        } else {
            timeWriter();
            timePlain();
        }
        ratios.push_back(plainCosts.back().seconds / writerCosts.back().seconds);
        report(run % 2 == 0 ? " (plain first)" : " (writer first)", writerCosts.back(), plainCosts.back());
        if (dropped > 0)
            printf("  %ld slow-disk reports\n", dropped);
    }
    std::sort(ratios.begin(), ratios.end());
    report(" best of each", best(writerCosts), best(plainCosts));
    printf("median ratio of the %d pairs %.2f\n", runs, ratios[ratios.size() / 2]);
}

const char* option(const char* name)
{
    for (const Option& o : g_options)
        if (strcmp(o.name, name) == 0)
            return o.value;
    return nullptr;
}

std::string synopsis()
{
    std::string text = "--folder <absolute folder> [option value]...\n  the capture's movie writer on the real disk";
    char line[256];
    for (const Option& o : g_options) {
        snprintf(line, sizeof line, "\n  %-10s %s%s%s", o.name, o.help, o.value ? "; default " : "", o.value ? o.value : "");
        text += line;
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::askedAnywhere(argc, argv))
        return usage.help();
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (Option& o : g_options)
            if (strcmp(argv[i], o.name) == 0 && i + 1 < argc) {
                o.value = argv[++i];
                known = true;
            }
        if (!known)
            return usage.wrong(std::string("unknown option, or no value after it: ") + argv[i]);
    }
    if (!option("--folder"))
        return usage.wrong("no --folder");
    std::string folder = option("--folder"), mode = option("--mode");
    double seconds = atof(option("--seconds"));
    int frames = int(seconds * kFramesPerSecond);
    uint64_t movieBytes = uint64_t(frames) * (kFrameBytes + kAudioBytesWritten);
    struct statvfs disk;
    if (statvfs(folder.c_str(), &disk) != 0 || uint64_t(disk.f_bavail) * disk.f_frsize < movieBytes * 2 + (1u << 30)) {
        fprintf(stderr, "%s has not room for two %.1f GB files\n", folder.c_str(), double(movieBytes) / 1e9);
        return 1;
    }
    EnterMovies();
    setShowErrorObserver([](const std::string& text) { fprintf(stderr, "alert: %s\n", text.c_str()); });
    std::string movie = folder + "/lopaki-bench.mov", plain = folder + "/lopaki-bench.raw";
    Source source;
    const double copyMilliseconds = frameCopyMilliseconds(source);
    printf("a 1080 '2vuy' frame's copy out of the ring: %.3f ms of CPU\n", copyMilliseconds);
    if (mode == "throughput" || mode == "both")
        compareThroughput(
            movie, plain, frames, movieBytes, std::max(1, atoi(option("--runs"))), source, copyMilliseconds);
    if (mode == "realtime" || mode == "both") {
        long dropped = 0;
        const Cost taken = writeMovie(movie, frames, true, source, &dropped);
        unlink(movie.c_str());
        printf("realtime: %.0f s of 1080i 59.94 '2vuy' with 16 channels in %.2f s, %ld dropped, %s, load %.1f\n",
            seconds, taken.seconds, dropped, cpuPerFrame(taken, frames, copyMilliseconds).c_str(), load());
    }
    return 0;
}
