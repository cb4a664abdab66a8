// What ffprobe reads in a movie.
#include "MovieProbe.h"

#include "CommandPipe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace NumberedMovie {

namespace {

// Applies one "key=value" line of a stream (or of the file's tags) to what was read so far; the picture is the
// first video stream's.
void apply(MovieProbe& probe, std::string& codecType, int& videoStreams, const std::string& key,
           const std::string& value)
{
    // The type is remembered from line to line, so this relies on a stream's codec_type coming
    // before its other keys.
    if (key == "codec_type") {
        codecType = value;
        if (value == "audio")
            ++probe.audioStreams;
        else if (value == "video")
            ++videoStreams;
    } else if (key == "TAG:timecode" && probe.timecode.empty()) {
        probe.timecode = value;
    } else if (codecType == "audio" && key == "channels") {
        // Summed over the streams: two of 8 channels make 16.
        probe.audioChannels += std::atoi(value.c_str());
    } else if (codecType == "video" && videoStreams == 1) {
        // The count stays at 1 while a following audio stream is read, so the type is tested as
        // well. Lines of a second video stream change nothing here. A value that is not a number,
        // such as N/A for nb_frames, reads as 0.
        if (key == "width")
            probe.width = std::atoi(value.c_str());
        else if (key == "height")
            probe.height = std::atoi(value.c_str());
        else if (key == "r_frame_rate")
            std::sscanf(value.c_str(), "%d/%d", &probe.rateNumerator, &probe.rateDenominator);
        else if (key == "field_order")
            probe.bottomFieldFirst = value == "bb" || value == "bt", probe.progressive = value == "progressive";
        else if (key == "nb_frames")
            probe.frames = std::atol(value.c_str());
        else if (key == "codec_tag_string")
            probe.videoTag = value;
    }
}

}  // namespace

MovieProbe MovieProbe::of(const std::string& path)
{
    CommandPipe ffprobe("ffprobe -v error -show_entries "
                        "stream=codec_type,codec_tag_string,width,height,r_frame_rate,field_order,nb_frames,channels:"
                        "stream_tags=timecode:format_tags=timecode -of default=noprint_wrappers=1 " +
                            quoted(path),
                        CommandPipe::Direction::Read);
    MovieProbe probe;
    std::istringstream lines(ffprobe.readAll());
    // Closed only after all output is read, since closing ends the pipe; the exit status then
    // tells whether ffprobe could read the file.
    probe.opened = ffprobe.close();
    std::string line, codecType;
    int videoStreams = 0;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            apply(probe, codecType, videoStreams, line.substr(0, equals), line.substr(equals + 1));
    }
    // A file without a video stream leaves the size at 0 and so counts as not opened, even when
    // ffprobe succeeded.
    probe.opened = probe.opened && probe.width > 0 && probe.height > 0 && probe.rateNumerator > 0;
    return probe;
}

std::vector<double> MovieProbe::frameDurations(const std::string& path)
{
    CommandPipe ffprobe("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                            quoted(path),
                        CommandPipe::Direction::Read);
    std::istringstream lines(ffprobe.readAll());
    if (!ffprobe.close())
        return {};
    // Packets come in decoding order; a frame lasts until the next one in presentation order, the last its own
    // duration.
    std::vector<std::pair<double, double>> frames;
    std::string line;
    while (std::getline(lines, line)) {
        double start = 0, duration = 0;
        // Both numbers are needed; a packet whose time or duration is not stated is left out.
        if (std::sscanf(line.c_str(), "%lf,%lf", &start, &duration) == 2)
            frames.emplace_back(start, duration);
    }
    std::sort(frames.begin(), frames.end());
    std::vector<double> durations;
    // Sorted starts of 0, 0.04 and 0.12 give 0.04 and 0.08 for the first two frames, whatever
    // durations their packets state. Only the last, with no start after it, uses its own.
    for (size_t i = 0; i < frames.size(); ++i)
        durations.push_back(i + 1 < frames.size() ? frames[i + 1].first - frames[i].first : frames[i].second);
    return durations;
}

}  // namespace NumberedMovie
