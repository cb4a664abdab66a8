// libFuzzer entry of the whole movie open path: each input is written to a movie file of the process's own
// temporary folder and opened from there, as a movie from a user is.
#include "MovieOpenFuzzTarget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::filesystem::path g_folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "movie-open-fuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        abort();
    g_folder = pattern;
    atexit(removeFolder);
    EnterMovies();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = (g_folder / "input.mov").string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    movie_open_fuzz::run(path);
    return 0;
}
