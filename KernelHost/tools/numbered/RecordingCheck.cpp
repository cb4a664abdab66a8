// A recording of a numbered movie read back through FFmpeg and judged, in words a person reads.
#include "RecordingCheck.h"

#include "CommandPipe.h"
#include "FieldSequence.h"
#include "MovieProbe.h"
#include "ToneCheck.h"

#include <Emulator/MovingInput.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

namespace NumberedMovie {

namespace {

constexpr int k2vuy = 2;
constexpr size_t kShownRanges = 12;

// The decoder FFmpeg is given for pictures under a tag it does not know: the box's MPEG-2 intra frames.
std::string decoderOption(const MovieProbe& probe)
{
    return probe.videoTag == "Q701" ? "-c:v mpeg2video " : "";
}

// Each picture's two fields' numbers, read from the lines MovingInput::frameNumber reads in each field.
FieldSequence readFields(const std::string& path, const MovieProbe& probe, int64_t loop, bool heldEnds)
{
    FieldSequence fields(loop, heldEnds);
    CommandPipe ffmpeg("ffmpeg -v error " + decoderOption(probe) + "-i " + quoted(path) +
                           " -map 0:v:0 -f rawvideo -pix_fmt uyvy422 -",
                       CommandPipe::Direction::Read);
    const size_t pitch = size_t(probe.width) * 2;
    std::vector<uint8_t> picture(pitch * size_t(probe.height));
    while (ffmpeg.read(picture.data(), picture.size())) {
        const int64_t top =
            Emulator::MovingInput::frameNumber(picture.data(), probe.width, probe.height / 2, k2vuy, 2 * pitch);
        const int64_t bottom = Emulator::MovingInput::frameNumber(picture.data() + pitch, probe.width,
                                                                  probe.height / 2, k2vuy, 2 * pitch);
        if (probe.bottomFieldFirst)
            fields.addPicture(bottom, top);
        else
            fields.addPicture(top, bottom);
    }
    return fields;
}

// The fields of the recording each of the movie's frames lasts. A mode whose rate is within a percent of a
// half-field multiple of the movie's (a 30 fps movie at 29.97, 24 at 59.94 fields) plays the movie at its own
// rate, that little slower or faster.
std::vector<double> dueFields(const std::vector<double>& durations, const MovieProbe& movie,
                              const MovieProbe& recording)
{
    const double fieldsPerFrame = 2 * recording.rate() / movie.rate();
    const double nearest = std::round(2 * fieldsPerFrame) / 2;
    const double speed = nearest > 0 && std::abs(fieldsPerFrame / nearest - 1) < 0.01 ? nearest / fieldsPerFrame : 1;
    std::vector<double> due;
    for (double seconds : durations)
        due.push_back(seconds * 2 * recording.rate() * speed);
    return due;
}

// The frame periods the pictures written in the file last, those its edits leave out included (a sample held two
// periods counts two, as it is shown twice), the last one period whatever its length (the edit ends the movie
// within it): -1 when it cannot be read.
long writtenPeriods(const std::string& path, double rate)
{
    CommandPipe ffprobe("ffprobe -v error -ignore_editlist 1 -select_streams v:0 -show_entries packet=duration_time "
                        "-of csv=p=0 " + quoted(path),
                        CommandPipe::Direction::Read);
    std::istringstream lines(ffprobe.readAll());
    if (!ffprobe.close())
        return -1;
    long periods = 0, last = 0;
    std::string line;
    while (std::getline(lines, line)) {
        double seconds = 0;
        last = std::sscanf(line.c_str(), "%lf", &seconds) == 1 ? std::max(1L, std::lround(seconds * rate)) : 1;
        periods += last;
    }
    return periods - last + (last ? 1 : 0);
}

// All the recording's sound, its streams side by side, at 48 kHz as floats.
std::vector<float> readSound(const std::string& path, const MovieProbe& probe)
{
    std::string map = "-map 0:a:0";
    if (probe.audioStreams > 1) {
        std::string inputs;
        for (int i = 0; i < probe.audioStreams; ++i)
            inputs += "[0:a:" + std::to_string(i) + "]";
        map = "-filter_complex " + quoted(inputs + "amerge=inputs=" + std::to_string(probe.audioStreams));
    }
    CommandPipe ffmpeg("ffmpeg -v error -i " + quoted(path) + " " + map + " -ar 48000 -c:a pcm_f32le -f f32le -",
                       CommandPipe::Direction::Read);
    const std::string bytes = ffmpeg.readAll();
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// "10, 40-41, 97" (the first ranges only, then how many more numbers); a reverse play's run down reads "41-40".
std::string ranges(const std::vector<int64_t>& numbers)
{
    std::string text;
    size_t shown = 0, i = 0;
    for (; i < numbers.size() && shown < kShownRanges; ++shown) {
        size_t j = i;
        const int64_t step = i + 1 < numbers.size() && numbers[i + 1] == numbers[i] - 1 ? -1 : 1;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + step)
            ++j;
        if (shown)
            text += ", ";
        text += std::to_string(numbers[i]);
        if (j > i)
            text.append(1, '-').append(std::to_string(numbers[j]));
        i = j + 1;
    }
    if (i < numbers.size())
        text.append(" and ").append(std::to_string(numbers.size() - i)).append(" more");
    return text;
}

// A timecode as a count of frames since midnight, in its own form: hh:mm:ss:ff counts every label, hh:mm:ss;ff
// (drop-frame, at 29.97 and 59.94) skips the first labels of each minute but every tenth.
struct Timecode {
    int64_t frames = 0;
    bool dropFrame = false;
};

// Labels skipped each minute by a drop-frame count of `perSecond` frames a second; 0 where it has none.
int64_t droppedPerMinute(int perSecond)
{
    return perSecond == 30 || perSecond == 60 ? perSecond / 15 : 0;
}

std::optional<Timecode> parseTimecode(const std::string& text, int perSecond)
{
    int h = 0, m = 0, s = 0, f = 0, end = 0;
    char separator = ':';
    if (perSecond < 1 || std::sscanf(text.c_str(), "%d:%d:%d%c%d%n", &h, &m, &s, &separator, &f, &end) != 5 ||
        size_t(end) != text.size())
        return std::nullopt;
    Timecode timecode{((int64_t(h) * 60 + m) * 60 + s) * perSecond + f, separator == ';' || separator == '.'};
    if (timecode.dropFrame) {
        const int64_t minutes = int64_t(h) * 60 + m;
        timecode.frames -= droppedPerMinute(perSecond) * (minutes - minutes / 10);
    }
    return timecode;
}

std::string formatTimecode(const Timecode& timecode, int perSecond)
{
    const int64_t drop = timecode.dropFrame ? droppedPerMinute(perSecond) : 0;
    const int64_t perTenMinutes = int64_t(perSecond) * 600 - 9 * drop;
    const int64_t day = perTenMinutes * 144;
    int64_t labels = (timecode.frames % day + day) % day;
    if (drop) {
        const int64_t tens = labels / perTenMinutes, within = labels % perTenMinutes;
        labels += 9 * drop * tens + (within > drop ? drop * ((within - drop) / (int64_t(perSecond) * 60 - drop)) : 0);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", int(labels / perSecond / 3600),
                  int(labels / perSecond / 60 % 60), int(labels / perSecond % 60), timecode.dropFrame ? ';' : ':',
                  int(labels % perSecond));
    return text;
}

// The input's timecode at its frame `frames`, counted as its own timecode counts; empty when it has none.
std::string timecodeAfter(const std::string& start, int64_t frames, int perSecond)
{
    std::optional<Timecode> timecode = parseTimecode(start, perSecond);
    if (!timecode)
        return "";
    timecode->frames += frames;
    return formatTimecode(*timecode, perSecond);
}

// A capture's timecode is the input's when it shows the same labels: the box marks a 29.97 or 59.94 input's
// timecode drop-frame whatever the input's says, keeping its labels.
bool isInputsTimecode(const std::string& recorded, const std::string& input, int perSecond)
{
    if (recorded.size() != input.size() || input.size() < 9)
        return recorded == input;
    const bool markedDropFrame = recorded[8] == ';' && droppedPerMinute(perSecond) > 0;
    return recorded.compare(0, 8, input, 0, 8) == 0 && recorded.compare(9, std::string::npos, input, 9) == 0 &&
           (recorded[8] == input[8] || markedDropFrame);
}

// "played frames 0 to 149, then 0 to 57: 1 loop": each pass of the play, as it went.
std::string passes(const SequenceReport& report)
{
    const char* to = report.direction > 0 ? " to " : " down to ";
    std::string text = "played frames";
    for (size_t i = 0; i < report.passRanges.size(); ++i) {
        const auto& [first, furthest] = report.passRanges[i];
        text += (i ? ", then " : " ") + std::to_string(first) + to + std::to_string(furthest);
    }
    if (report.passes)
        text += ": " + std::to_string(report.passes) + (report.passes == 1 ? " loop" : " loops");
    return text;
}

void printFrames(Source source, const SequenceReport& report, int64_t movieFrames)
{
    if (source == Source::Play)
        std::printf("  %s (the movie's frames: 0 to %lld)\n", passes(report).c_str(), (long long)movieFrames - 1);
    else
        std::printf("  input frames %lld to %lld (the input's movie starts again after %lld frames)\n",
                    (long long)report.first, (long long)report.last, (long long)movieFrames);
    std::printf("  missing: %s\n", report.missing.empty() ? "none"
                                                           : (std::to_string(report.missing.size()) + " frames (" +
                                                              ranges(report.missing) + ")").c_str());
    std::printf("  out of order: %s\n",
                report.outOfOrder.empty()
                    ? "none"
                    : (std::to_string(report.outOfOrder.size()) + " frames (" + ranges(report.outOfOrder) +
                       "), each shown after a later one (the first after " +
                       std::to_string(report.firstOutOfOrderAfter) + ")")
                          .c_str());
    std::vector<int64_t> repeated;
    for (const FieldRun& run : report.repeated)
        repeated.push_back(run.number);
    std::printf("  repeated: %s\n", repeated.empty() ? "none"
                                                      : (std::to_string(repeated.size()) + " frames (" +
                                                         ranges(repeated) + "), " +
                                                         std::to_string(report.extraFields) + " extra fields")
                                                            .c_str());
    std::printf("  frames shown for one field only: %zu; pictures mixing fields of two frames: %zu; fields "
                "without a number among the frames: %zu\n",
                report.singleFieldFrames, report.mixedPictures, report.unnumberedFields);
    if (source == Source::Play)
        std::printf("  before the play the first frame stayed %zu fields, after it the last %zu\n", report.heldBefore,
                    report.heldAfter);
}

// Prints each channel's tone and whether every one was there throughout.
bool printTones(const std::vector<ChannelTone>& tones, int expected)
{
    // A play too short to hold a whole tenth of the movie's sound (one that broke off at once) has nothing to judge.
    if (expected > 0 && !tones.empty() && tones[0].tenths == 0) {
        std::printf("  sound: not judged: the play held no whole tenth of a second of the movie's sound\n");
        return false;
    }
    bool whole = expected <= int(tones.size());
    std::string absent;
    int listed = 0;
    for (int c = 0; c < expected && c < int(tones.size()); ++c) {
        const ChannelTone& tone = tones[size_t(c)];
        if (tone.tenths > 0 && tone.present == tone.tenths)
            continue;
        char entry[96];
        std::snprintf(entry, sizeof entry, "%s%d: %zu of %zu (first gap at %.1f s)", listed++ % 4 ? "; " : "\n    ",
                      c + 1, tone.present, tone.tenths, tone.firstGap);
        absent += entry;
        whole = false;
    }
    if (expected > int(tones.size()))
        absent += "\n    only " + std::to_string(tones.size()) + " channels recorded";
    if (whole)
        std::printf("  sound: each of the %d channels carried its tone throughout (%zu tenths of a second)\n", expected,
                    tones.empty() ? size_t(0) : tones[0].tenths);
    else
        std::printf("  sound: tones missing; channel: tenths of a second with its tone%s\n", absent.c_str());
    return whole;
}

// One sentence of what went wrong, each part counted.
std::string faults(Source source, const SequenceReport& report, bool brokeOff, bool sound)
{
    std::vector<std::string> parts;
    if (brokeOff)
        parts.push_back("the play broke off (it did not run from the first frame to the last)");
    if (!report.missing.empty())
        parts.push_back(std::to_string(report.missing.size()) +
                        (source == Source::Play ? " frames never shown" : " input frames missing from the movie"));
    if (!report.outOfOrder.empty())
        parts.push_back(std::to_string(report.outOfOrder.size()) + " frames out of order");
    if (report.lateFields())
        parts.push_back(source == Source::Play ? "late fields (frames repeated or shown one field only, pictures "
                                                 "mixing two frames)"
                                               : "frames repeated, split or mixed");
    if (!sound)
        parts.push_back("sound missing for part of it");
    std::string sentence;
    for (size_t i = 0; i < parts.size(); ++i)
        sentence += i ? "; " + parts[i] : parts[i];
    return sentence;
}

// What a capture's file says wrongly whatever frames it holds: its timecode is not the input's at its first frame,
// or its edit hides more than a picture's period written (sound and picture started and ended together). Empty
// when neither.
std::string fileFaults(const std::string& inputTimecode, const MovieProbe& recording, const std::string& path,
                       const SequenceReport& report)
{
    std::string faults;
    if (!inputTimecode.empty() && !isInputsTimecode(recording.timecode, inputTimecode, int(std::lround(recording.rate()))))
        faults = "the timecode is not the input's";
    const long periods = writtenPeriods(path, recording.rate());
    std::printf("  pictures written (in frame periods): %ld, shown after the edits: %zu\n", periods, report.pictures);
    if (periods < 0 || periods - long(report.pictures) > 1 || periods < long(report.pictures))
        faults += (faults.empty() ? "" : "; ") + std::string("the edits hide more than one written picture");
    return faults;
}

// A play runs from the movie's first frame to its last (backward: from the last to the first), or loops.
bool brokeOffPlay(const SequenceReport& report, int64_t movieFrames)
{
    const int64_t start = report.direction > 0 ? 0 : movieFrames - 1;
    const int64_t end = report.direction > 0 ? movieFrames - 1 : 0;
    return report.first != start || (report.last != end && report.passes == 0);
}

}  // namespace

int checkRecording(Source source, const std::string& moviePath, const std::string& recordingPath)
{
    const MovieProbe movie = MovieProbe::of(moviePath);
    const MovieProbe recording = MovieProbe::of(recordingPath);
    if (!movie.opened || movie.frames < 1 || !recording.opened) {
        std::fprintf(stderr, "cannot read %s\n", (movie.opened ? recordingPath : moviePath).c_str());
        return 2;
    }
    const bool play = source == Source::Play;
    FieldSequence fields = readFields(recordingPath, recording, movie.frames, play);
    // A play shows each frame for its own time: a 23.976 movie in a 59.94 mode in the 3:2 cadence, a
    // variable-rate movie by each sample's duration.
    if (play)
        fields.setDueFields(dueFields(MovieProbe::frameDurations(moviePath), movie, recording),
                            recording.progressive ? 2 : 1);
    const SequenceReport report = fields.report();
    std::printf("%s: %zu pictures of %dx%d at %.2f a second, %d audio channels\n", recordingPath.c_str(),
                report.pictures, recording.width, recording.height, recording.rate(), recording.audioChannels);
    if (report.first < 0) {
        std::printf("Verdict: no picture carries a frame number of the movie.\n");
        return 1;
    }
    printFrames(source, report, movie.frames);
    const std::string inputTimecode = timecodeAfter(movie.timecode, report.first, int(std::lround(recording.rate())));
    if (!play)
        std::printf("  timecode: %s (the input's at frame %lld: %s)\n",
                    recording.timecode.empty() ? "none" : recording.timecode.c_str(), (long long)report.first,
                    inputTimecode.c_str());
    const double fieldSeconds = 1 / (2 * recording.rate());
    const bool sound = printTones(checkTones(readSound(recordingPath, recording), recording.audioChannels,
                                             double(report.soundFrom) * fieldSeconds,
                                             double(report.soundTo) * fieldSeconds),
                                  movie.audioChannels);
    const bool brokeOff = play && brokeOffPlay(report, movie.frames);
    // A repeated or late picture stands where the movie's own frame belonged: a fault as much as a gap, in a play
    // (the box showed it late) and in a capture (the input never sent it).
    const bool lost = report.lostFrames() || brokeOff || report.lateFields();
    const std::string wrongFile = play ? "" : fileFaults(inputTimecode, recording, recordingPath, report);
    std::string verdict = faults(source, report, brokeOff, sound);
    if (!wrongFile.empty())
        verdict = verdict.empty() ? wrongFile : wrongFile + "; " + verdict;
    if (verdict.empty())
        std::printf("Verdict: whole: every frame once, in order, with its two fields, and every channel's tone "
                    "throughout.\n");
    else
        std::printf("Verdict: %s.\n", verdict.c_str());
    return !wrongFile.empty() ? 3 : lost || !sound ? 1 : 0;
}

}  // namespace NumberedMovie
