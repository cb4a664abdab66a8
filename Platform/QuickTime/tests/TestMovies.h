// Movies made by ffmpeg for the tests (once per run, in a temporary folder), and FFmpeg's own decode of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestMovies {

// The file `name` in the run's folder, made by ffmpeg with these arguments (inputs and options, no output) the
// first time it is asked for. Fails the test when ffmpeg fails.
std::string make(const std::string& name, const std::string& arguments);
// Writes bytes to a file of the run's folder and returns its path.
std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes);
// Every frame of the first video stream as ffmpeg itself decodes it, converted to the pixel format ('uyvy422').
std::vector<std::vector<uint8_t>> ffmpegFrames(const std::string& path, const std::string& pixelFormat, size_t frameBytes);
// A sample of channel c at frame t: 24 significant bits, different for every channel and frame.
int32_t sample(uint32_t c, uint64_t t);
// Interleaved samples of `channels` channels for `frames` frames, as signed 32-bit little-endian.
std::vector<uint8_t> samples(uint32_t channels, uint64_t frames, uint32_t firstChannel = 0);
double psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t size);

}  // namespace TestMovies
