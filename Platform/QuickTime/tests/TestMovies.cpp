// Test movies from ffmpeg, made on demand into one temporary folder per run.
#include "TestMovies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace TestMovies {

namespace {

// Kept for the whole run (the folder is removed at exit, after the statics are gone).
const std::string& folder()
{
    static const std::string* path = [] {
        // mkdtemp writes over the six X's, so this has to be a writable array and not a string
        // literal.
        char pattern[] = "/tmp/hl40-movies-XXXXXX";
        auto* made = new std::string(mkdtemp(pattern));
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return made;
    }();
    return *path;
}

}  // namespace

std::string make(const std::string& name, const std::string& arguments)
{
    static std::set<std::string> made;
    std::string path = folder() + "/" + name;
    // The name alone decides, and it is entered before ffmpeg runs: later calls with the same name
    // return the path even when the arguments differ or the first run failed.
    if (made.insert(name).second) {
        std::string command = std::string(FFMPEG_PATH) + " -nostdin -y -loglevel error " + arguments + " " + path;
        EXPECT_EQ(0, std::system(command.c_str())) << command;
    }
    return path;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string path = folder() + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::vector<uint8_t>> ffmpegFrames(const std::string& path, const std::string& pixelFormat, size_t frameBytes)
{
    std::string raw = path + "." + pixelFormat + ".raw";
    std::string command = std::string(FFMPEG_PATH) + " -nostdin -y -loglevel error -i " + path
        + " -map 0:v:0 -f rawvideo -pix_fmt " + pixelFormat + " " + raw;
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> frame(frameBytes);
    // A last piece shorter than frameBytes fails the read and is not kept, so frameBytes must be
    // the exact size of one frame in pixelFormat.
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frameBytes)))
        frames.push_back(frame);
    return frames;
}

int32_t sample(uint32_t c, uint64_t t)
{
    // t + 1 keeps frame 0 of channel 0 from being zero: it mixes to 0x9E3779B1, and the mask below
    // leaves 0x9E377900.
    uint32_t mixed = static_cast<uint32_t>((t + 1) * 2654435761u) ^ (c * 0x9E3779B9u);
    return static_cast<int32_t>(mixed & 0xFFFFFF00u);
}

std::vector<uint8_t> samples(uint32_t channels, uint64_t frames, uint32_t firstChannel)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(channels * frames * 4);
    for (uint64_t t = 0; t < frames; ++t) {
        for (uint32_t c = 0; c < channels; ++c) {
            uint32_t v = static_cast<uint32_t>(sample(firstChannel + c, t));
            // Low byte first: 0x9E377900 becomes 00 79 37 9E.
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    return bytes;
}

double psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t size)
{
    double error = 0;
    for (size_t i = 0; i < size; ++i) {
        double d = double(a[i]) - double(b[i]);
        error += d * d;
    }
    // Equal data would divide by zero, so 99 stands for no difference. With each byte off by one
    // the result is about 48.1.
    if (error == 0)
        return 99;
    return 10 * std::log10(255.0 * 255.0 * double(size) / error);
}

}  // namespace TestMovies
