// hl40-numbered-movie: makes the demos' numbered movies (each frame's number drawn in, a tone per channel,
// optionally a timecode) and judges a recording of one: the box's output during a play, or a capture of an input
// the movie feeds.
#include "MovieMaker.h"
#include "RecordingCheck.h"

#include "CommandUsage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// On standard output when asked for, else on standard error: the status to end with.
int usage(std::FILE* out = stderr)
{
    std::fprintf(out,
                 "usage: hl40-numbered-movie make <movie> [--size WxH] [--rate N/D] [--frames N] [--channels N]\n"
                 "                            [--codec prores|2vuy|hevc] [--timecode hh:mm:ss:ff]\n"
                 "       hl40-numbered-movie check --play|--capture <movie> <recording>\n"
                 "  check: --play judges the box's output recorded while the movie played once; --capture a\n"
                 "  recording of an input the movie fed, looping. Exit status 1 when frames or sound were lost, 3 when\n"
                 "  a capture's timecode is not the input's or its edits hide more than one written picture.\n");
    return out == stdout ? 0 : 2;
}

bool parseOption(NumberedMovie::MovieShape& shape, const char* name, const char* value)
{
    if (std::strcmp(name, "--size") == 0)
        return std::sscanf(value, "%dx%d", &shape.width, &shape.height) == 2;
    if (std::strcmp(name, "--rate") == 0)
        return std::sscanf(value, "%d/%d", &shape.rateNumerator, &shape.rateDenominator) == 2;
    if (std::strcmp(name, "--frames") == 0)
        return std::sscanf(value, "%d", &shape.frames) == 1;
    if (std::strcmp(name, "--channels") == 0)
        return std::sscanf(value, "%d", &shape.channels) == 1;
    if (std::strcmp(name, "--codec") == 0)
        shape.codec = value;
    else if (std::strcmp(name, "--timecode") == 0)
        shape.timecode = value;
    else
        return false;
    return true;
}

int make(int argc, char** argv)
{
    NumberedMovie::MovieShape shape;
    for (int i = 3; i + 1 < argc; i += 2)
        if (!parseOption(shape, argv[i], argv[i + 1]))
            return usage();
    if (argc % 2 == 0)
        return usage();
    std::string error;
    if (!NumberedMovie::makeMovie(shape, argv[2], error)) {
        std::fprintf(stderr, "hl40-numbered-movie: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (CommandUsage::asked(argc, argv))
        return usage(stdout);
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
        return make(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "check") == 0 &&
        (std::strcmp(argv[2], "--play") == 0 || std::strcmp(argv[2], "--capture") == 0))
        return NumberedMovie::checkRecording(
            std::strcmp(argv[2], "--play") == 0 ? NumberedMovie::Source::Play : NumberedMovie::Source::Capture,
            argv[3], argv[4]);
    return usage();
}
