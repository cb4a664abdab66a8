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
                 "                            [--codec prores|2vuy|hevc|mpeg2] [--timecode hh:mm:ss:ff|hh:mm:ss;ff]\n"
                 "       hl40-numbered-movie check --play|--capture <movie> <recording>\n"
                 "  make: a value it cannot make is a usage error (status 2).\n"
                 "  check: --play judges the box's output recorded while the movie played once; --capture a\n"
                 "  recording of an input the movie fed, looping. Exit status 1 when frames or sound were lost, 3 when\n"
                 "  a capture's timecode is not the input's or its edits hide more than one written picture.\n");
    return out == stdout ? 0 : 2;
}

// Reads one option's value into the shape: empty when taken, else what is wrong with it, naming it.
std::string takeOption(NumberedMovie::MovieShape& shape, const std::string& name, const char* value)
{
    int end = 0;
    // The whole value read, in `fields` numbers.
    const auto whole = [&](int read, int fields) { return read == fields && end > 0 && value[end] == '\0'; };
    const auto wrong = [&](const char* form) { return name + " " + value + ": not " + form; };
    if (name == "--size")
        return whole(std::sscanf(value, "%dx%d%n", &shape.width, &shape.height, &end), 2) ? "" : wrong("WxH");
    if (name == "--rate")
        return whole(std::sscanf(value, "%d/%d%n", &shape.rateNumerator, &shape.rateDenominator, &end), 2)
                   ? ""
                   : wrong("N/D frames a second");
    if (name == "--frames")
        return whole(std::sscanf(value, "%d%n", &shape.frames, &end), 1) ? "" : wrong("a frame count");
    if (name == "--channels")
        return whole(std::sscanf(value, "%d%n", &shape.channels, &end), 1) ? "" : wrong("a channel count");
    if (name == "--codec")
        shape.codec = value;
    else if (name == "--timecode")
        shape.timecode = value;
    else
        return name + ": not an option of make";
    return "";
}

// A value that cannot be made is a usage error, named.
int refuse(const std::string& why)
{
    std::fprintf(stderr, "hl40-numbered-movie: %s\n", why.c_str());
    return usage();
}

int make(int argc, char** argv)
{
    NumberedMovie::MovieShape shape;
    if (argc % 2 == 0)
        return usage();
    for (int i = 3; i + 1 < argc; i += 2)
        if (std::string wrong = takeOption(shape, argv[i], argv[i + 1]); !wrong.empty())
            return refuse(wrong);
    if (std::string wrong = NumberedMovie::shapeError(shape); !wrong.empty())
        return refuse(wrong);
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
