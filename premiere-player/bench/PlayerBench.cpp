// The player on the real clock, by hand (not in CI):
// 1. premiere-host plays a 1080i59.94 timeline from a movie file that FFmpeg makes, for --seconds (60) of real
//    time, with the box's SDI output recorded into --record-dir (/dev/shm); the box is pulled out as the play ends,
//    which finishes the recording, and the recorder's count of late fields is printed.
// 2. The plug-in's own CPU per played frame, outside the host's render and conversion (the frame goes to the box as
//    the host converted it): the preview's conversion for a 640 x 360 monitor and one frame of 16-channel audio,
//    timed alone against a plain copy of the frame.
//
//   premiere_player_bench [--seconds N] [--record-dir DIR] [--no-play]
#include "CommandUsage.h"
#include "AudioBufferClass.h"
#include "UyvyPixels.h"

#include <PremiereHost/PlayerInterface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <class Work>
double perCall(Work work, int calls)
{
    work();  // warm the caches and the pages
    double start = threadSeconds();
    for (int i = 0; i < calls; ++i)
        work();
    return (threadSeconds() - start) / calls;
}

void frameCost()
{
    const int width = 1920, height = 1080, rowBytes = width * 2;
    std::vector<uint8_t> frame(size_t(rowBytes) * height), copy(frame.size());
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint8_t(i * 7);
    const int calls = 200;
    double plainCopy = perCall([&] { memcpy(copy.data(), frame.data(), frame.size()); }, calls);
    // The preview: as many pixels as a 640 x 360 monitor shows, from the host's "uyv7" into BGRA.
    std::vector<uint8_t> staging(640 * 360 * 4);
    std::vector<int32_t> columns = nearestColumns(640, width);
    double preview = perCall(
        [&] {
            for (int row = 0; row < 360; ++row)
                uyvyToBGRA(frame.data() + size_t(row * height / 360) * rowBytes, columns,
                           staging.data() + size_t(row) * 640 * 4, true);
        },
        calls);
    // One frame of audio at 59.94 fields (801 sample frames): the host's 16 planes into the box's words.
    std::vector<float> samples(kPlayerAudioPlanes * 801, 0.25f);
    float* planes[kPlayerAudioPlanes];
    for (size_t i = 0; i < kPlayerAudioPlanes; ++i)
        planes[i] = samples.data() + i * 801;
    AudioBufferClass words(kPlayerAudioPlanes, 801);
    double audio = perCall([&] { words.fill(planes, 801); }, calls);
    double total = preview + audio;
    printf("per 1080 frame (thread CPU): plain copy %.3f ms; plug-in %.3f ms (preview %.3f, audio %.3f) = %.2f times "
           "the copy\n",
           plainCopy * 1e3, total * 1e3, preview * 1e3, audio * 1e3, total / plainCopy);
}

std::string output(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    char chunk[4096];
    for (size_t got; pipe && (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, got);
    if (pipe)
        pclose(pipe);
    return text;
}

int play(int seconds, const std::string& recordDir)
{
    char folder[] = "/tmp/hl40-player-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder, movie = dir + "/bars.mov", record = recordDir + "/hl40-player-bench";
    const std::string duration = std::to_string(seconds + 5);
    if (system(("ffmpeg -v error -y -f lavfi -i color=c=0x505050:s=1920x1080:r=30000/1001:d=" + duration +
                " -f lavfi -i color=c=white:s=30x540:r=30000/1001:d=" + duration +
                " -filter_complex \"[0][1]overlay=x='mod(n\\,64)*30':y=540:eval=frame\" -c:v mpeg4 -q:v 31 "
                "-pix_fmt yuv420p " + movie).c_str()) != 0)
        return 1;
    std::ofstream(dir + "/session.txt")
        << "timeline movie " << movie << " fields=1 audio=0\nrender later\nstart-up\nnew-instance\nhas-audio\n"
        << "view-parameters\ndisplay-parameters 10\nactivate\nrun 0.5\npreroll 0 max 0\nplay\nrun " << seconds
        << "\nremove 0\nstop\ndispose\nshut-down\n";
    std::string log = output("HL40_BUNDLE_PATH_PREMIERE=" PLAYER_PLUGINS " HL40_KERNEL_LOG=1 HL40_RECORD_OUTPUT=" +
                             record + " QT_QPA_PLATFORM=offscreen " PREMIERE_HOST " --plugin velnor-player " + dir +
                             "/session.txt 2>&1");
    size_t counts = log.find("output recorder: box0-standard SDI: ");
    printf("%d s of 1080i59.94 from a movie file on the real clock: %s\n", seconds,
           counts == std::string::npos ? "no recorder counts (see the log)"
                                       : log.substr(counts, log.find('\n', counts) - counts).c_str());
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(record);
    return counts == std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "[--seconds N] [--record-dir DIR] [--no-play]");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    int seconds = 60;
    std::string recordDir = "/dev/shm";
    bool playing = true;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--seconds" && i + 1 < argc) {
            std::optional<long long> value = CommandUsage::integer(argv[++i], 1, 24 * 3600);
            if (!value)
                return usage.wrong(std::string("--seconds takes a whole number of seconds from 1 to 86400, not ") +
                                   argv[i]);
            seconds = int(*value);
        } else if (word == "--record-dir" && i + 1 < argc) {
            recordDir = argv[++i];
        } else if (word == "--no-play") {
            playing = false;
        } else {
            return usage.wrong();
        }
    }
    frameCost();
    return playing ? play(seconds, recordDir) : 0;
}
