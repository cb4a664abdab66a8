// A numbered movie: the pictures drawn here and piped to FFmpeg, the tones made by FFmpeg's own source.
#include "MovieMaker.h"

#include "CommandPipe.h"
#include "Tones.h"

#include <Emulator/MovingInput.h>
#include <Emulator/Pixels.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <vector>

namespace NumberedMovie {

namespace {

// Turns a movie shape into one FFmpeg command, then draws each frame, packs it as 8-bit 4:2:2 and
// writes it to the encoder's standard input. makeMovie calls shapeError before anything else,
// because the functions that build the command check nothing themselves. The sound is generated
// inside FFmpeg by the same command, so only pictures travel through the pipe. A movie counts as
// made when every picture was written and FFmpeg ended with status 0.
constexpr int k2vuy = 2;

// One expression per channel for FFmpeg's aevalsrc: channel c's tone.
std::string toneExpressions(int channels)
{
    std::string expressions;
    for (int c = 0; c < channels; ++c) {
        char one[64];
        // The bar separates the channels' expressions, so the first goes without one; FFmpeg sets
        // t to the time in seconds.
        std::snprintf(one, sizeof one, "%s%g*sin(2*PI*%g*t)", c ? "|" : "", kToneAmplitude, toneFrequency(c));
        expressions += one;
    }
    return expressions;
}

// The names shapeError accepts. One added here also needs its branch in codecArguments, which
// otherwise falls through to the ProRes arguments.
const char* const kCodecs[] = {"prores", "2vuy", "hevc", "mpeg2"};

std::string codecArguments(const std::string& codec)
{
    // Every picture a key frame, as the box's MPEG-2 intra codec writes them.
    if (codec == "mpeg2")
        return "-c:v mpeg2video -pix_fmt yuv422p -g 1 -bf 0 -q:v 2 ";
    if (codec == "2vuy")
        return "-c:v rawvideo -tag:v 2vuy ";
    // Pictures decoded in another order than shown: B-frames between the references, a key frame a second.
    if (codec == "hevc")
        return "-c:v libx265 -pix_fmt yuv422p -tag:v hvc1 -x265-params log-level=error:bframes=3:keyint=30 ";
    return "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le ";
}

std::string encoderCommand(const MovieShape& shape, const std::string& path)
{
    // The tones have no end of their own, so they are given the pictures' length: 120 frames at
    // 30000/1001 last 4.004 seconds.
    const double seconds = double(shape.frames) * shape.rateDenominator / shape.rateNumerator;
    char input[160];
    // Raw video has no header, so the format, size and rate must stand before the -i they
    // describe.
    std::snprintf(input, sizeof input, "-f rawvideo -pix_fmt uyvy422 -s %dx%d -r %d/%d -i - ", shape.width,
                  shape.height, shape.rateNumerator, shape.rateDenominator);
    std::string command = "ffmpeg -v error -y " + std::string(input);
    if (shape.channels > 0) {
        char duration[64];
        std::snprintf(duration, sizeof duration, ":s=48000:d=%.6f", seconds);
        // Quoted because the expressions hold parentheses, asterisks and bars, which the shell
        // would act on.
        command += "-f lavfi -i " + quoted("aevalsrc=" + toneExpressions(shape.channels) + duration) +
                   " -map 0:v -map 1:a -c:a pcm_s24le ";
    }
    command += codecArguments(shape.codec);
    if (!shape.timecode.empty())
        command += "-timecode " + quoted(shape.timecode) + " ";
    return command + quoted(path);
}

// A timecode of the first frame: hours under 24, minutes and seconds under 60, frames under the rate's whole
// frames a second; drop-frame (';') only at 29.97 and 59.94, and never on a label the count skips.
bool isTimecode(const std::string& text, const MovieShape& shape)
{
    static const char kForm[] = "00:00:00:00";
    if (text.size() != sizeof kForm - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i]));
        // A 0 in the form stands for any digit; elsewhere a colon is needed, except that position
        // 8, before the frames, may also hold a semicolon.
        if (kForm[i] == '0' ? !digit : text[i] != ':' && !(i == 8 && text[i] == ';'))
            return false;
    }
    const auto field = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const int h = field(0), m = field(3), s = field(6), f = field(9);
    // Rounded up to the whole count the labels use: 30000/1001 gives 30, so frames run from 0 to
    // 29.
    const int perSecond = int((shape.rateNumerator + shape.rateDenominator - 1) / shape.rateDenominator);
    if (h > 23 || m > 59 || s > 59 || f >= perSecond)
        return false;
    if (text[8] == ';') {
        const bool fractional = shape.rateDenominator == 1001 && (perSecond == 30 || perSecond == 60);
        // The skipped labels are the first 2 at 30 or 4 at 60 of each minute not divisible by ten:
        // 00:01:00;01 is refused, 00:01:00;02 and 00:10:00;00 pass.
        return fractional && !(s == 0 && m % 10 != 0 && f < perSecond / 15);
    }
    return true;
}

}  // namespace

std::string shapeError(const MovieShape& shape)
{
    const auto named = [](const char* option, const std::string& value, const char* why) {
        return std::string(option) + " " + value + ": " + why;
    };
    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%dx%d", shape.width, shape.height);
    std::snprintf(rate, sizeof rate, "%d/%d", shape.rateNumerator, shape.rateDenominator);
    // The width must be even because in 4:2:2 two neighbouring pixels share their colour samples.
    if (shape.width < 64 || shape.height < 32 || shape.width % 2 || shape.width > 8192 || shape.height > 8192)
        return named("--size", size, "not a picture size (an even width of 64 to 8192, a height of 32 to 8192)");
    // The tests for values below 1 come first so that the division never meets a zero denominator.
    if (shape.rateNumerator < 1 || shape.rateDenominator < 1 || shape.rateNumerator / shape.rateDenominator > 240)
        return named("--rate", rate, "not a frame rate (N/D frames a second, both above 0, at most 240)");
    if (shape.frames < 1)
        return named("--frames", std::to_string(shape.frames), "not a frame count (1 or more)");
    if (shape.channels < 0 || shape.channels > kMaxChannels)
        return named("--channels", std::to_string(shape.channels), "not a channel count (0 to 16)");
    if (std::find(std::begin(kCodecs), std::end(kCodecs), shape.codec) == std::end(kCodecs))
        return named("--codec", shape.codec, "not a codec (prores, 2vuy, hevc or mpeg2)");
    // Must follow the rate check, since isTimecode divides by the rate's denominator.
    if (!shape.timecode.empty() && !isTimecode(shape.timecode, shape))
        return named("--timecode", shape.timecode,
                     "not a timecode at this rate (hh:mm:ss:ff, or hh:mm:ss;ff drop-frame at 29.97 and 59.94)");
    return "";
}

bool makeMovie(const MovieShape& shape, const std::string& path, std::string& error)
{
    error = shapeError(shape);
    if (!error.empty())
        return false;
    CommandPipe ffmpeg(encoderCommand(shape, path), CommandPipe::Direction::Write);
    const Emulator::MovingInput pictures(shape.width, shape.height);
    bool written = ffmpeg.isOpen();
    for (int n = 0; written && n < shape.frames; ++n) {
        const std::vector<uint8_t> bytes = Emulator::packPicture(pictures.picture(uint64_t(n)), k2vuy);
        written = ffmpeg.write(bytes.data(), bytes.size());
    }
    // close() stands first so that FFmpeg is waited for even after a failed write; the status also
    // catches an encoder that took all the pictures and failed at the end.
    if (!ffmpeg.close() || !written) {
        error = "FFmpeg could not write " + path;
        return false;
    }
    return true;
}

}  // namespace NumberedMovie
