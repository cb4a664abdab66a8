// A numbered movie: the pictures drawn here and piped to FFmpeg, the tones made by FFmpeg's own source.
#include "MovieMaker.h"

#include "CommandPipe.h"
#include "Tones.h"

#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>

#include <cstdio>
#include <vector>

namespace NumberedMovie {

namespace {

constexpr int k2vuy = 2;

// One expression per channel for FFmpeg's aevalsrc: channel c's tone.
std::string toneExpressions(int channels)
{
    std::string expressions;
    for (int c = 0; c < channels; ++c) {
        char one[64];
        std::snprintf(one, sizeof one, "%s%g*sin(2*PI*%g*t)", c ? "|" : "", kToneAmplitude, toneFrequency(c));
        expressions += one;
    }
    return expressions;
}

std::string codecArguments(const std::string& codec)
{
    if (codec == "2vuy")
        return "-c:v rawvideo -tag:v 2vuy ";
    // Pictures decoded in another order than shown: B-frames between the references, a key frame a second.
    if (codec == "hevc")
        return "-c:v libx265 -pix_fmt yuv422p -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=30 ";
    return "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le ";
}

std::string encoderCommand(const MovieShape& shape, const std::string& path)
{
    const double seconds = double(shape.frames) * shape.rateDenominator / shape.rateNumerator;
    char input[160];
    std::snprintf(input, sizeof input, "-f rawvideo -pix_fmt uyvy422 -s %dx%d -r %d/%d -i - ", shape.width,
                  shape.height, shape.rateNumerator, shape.rateDenominator);
    std::string command = "ffmpeg -v error -y " + std::string(input);
    if (shape.channels > 0) {
        char duration[64];
        std::snprintf(duration, sizeof duration, ":s=48000:d=%.6f", seconds);
        command += "-f lavfi -i " + quoted("aevalsrc=" + toneExpressions(shape.channels) + duration) +
                   " -map 0:v -map 1:a -c:a pcm_s24le ";
    }
    command += codecArguments(shape.codec);
    if (!shape.timecode.empty())
        command += "-timecode " + quoted(shape.timecode) + " ";
    return command + quoted(path);
}

}  // namespace

bool makeMovie(const MovieShape& shape, const std::string& path, std::string& error)
{
    if (shape.width < 64 || shape.height < 32 || shape.width % 2 || shape.frames < 1 || shape.rateNumerator < 1 ||
        shape.rateDenominator < 1 || shape.channels < 0 || shape.channels > kMaxChannels ||
        (shape.codec != "prores" && shape.codec != "2vuy" && shape.codec != "hevc")) {
        error = "unusable movie shape";
        return false;
    }
    CommandPipe ffmpeg(encoderCommand(shape, path), CommandPipe::Direction::Write);
    const Emulator::MovingInput pictures(shape.width, shape.height);
    bool written = ffmpeg.isOpen();
    for (int n = 0; written && n < shape.frames; ++n) {
        const std::vector<uint8_t> bytes = Emulator::packPicture(pictures.picture(uint64_t(n)), k2vuy);
        written = ffmpeg.write(bytes.data(), bytes.size());
    }
    if (!ffmpeg.close() || !written) {
        error = "FFmpeg could not write " + path;
        return false;
    }
    return true;
}

}  // namespace NumberedMovie
