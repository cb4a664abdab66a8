// Movies made by FFmpeg for the player's tests, once per run, in a folder of their own.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace LopakiTestMovies {

// Removed when the test program ends: every run makes its movies anew.
struct MovieFolder {
    std::filesystem::path path;
    MovieFolder()
    {
        char pattern[] = "/tmp/lopaki-movies-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~MovieFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline const std::filesystem::path& folder()
{
    static const MovieFolder made;
    return made.path;
}

// `arguments` are FFmpeg's input and codec options; the movie is made the first time it is asked for.
inline std::string make(const std::string& name, const std::string& arguments)
{
    std::filesystem::path path = folder() / name;
    if (!std::filesystem::exists(path)) {
        std::string command = "ffmpeg -loglevel error -y " + arguments + " '" + path.string() + "'";
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    return path.string();
}

// NTSC 2vuy with a tone on two channels: the box's standard output mode.
inline std::string ntsc(const std::string& name = "ntsc.mov", int frames = 12)
{
    return make(name, "-f lavfi -i testsrc=size=720x486:rate=30000/1001 -f lavfi -i sine=frequency=1000:sample_rate=48000 "
                      "-frames:v " + std::to_string(frames) +
                      " -ac 2 -shortest -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s24le");
}

inline std::string textFile()
{
    std::filesystem::path path = folder() / "notes.mov";
    std::ofstream(path) << "not a movie\n";
    return path.string();
}

// The first `bytes` bytes of a movie.
inline std::string truncated(const std::string& movie, size_t bytes)
{
    std::filesystem::path path = folder() / ("truncated-" + std::filesystem::path(movie).filename().string());
    std::ifstream in(movie, std::ios::binary);
    std::string head(bytes, '\0');
    in.read(head.data(), std::streamsize(bytes));
    std::ofstream(path, std::ios::binary).write(head.data(), in.gcount());
    return path.string();
}

}  // namespace LopakiTestMovies
