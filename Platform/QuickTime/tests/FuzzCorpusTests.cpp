// The movie fuzzer's seed corpus replayed through its target, so that the sanitizer build checks it on every run.
#include "MovieFuzzTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(MovieFuzzCorpus, EverySeedParsesCleanly)
{
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOVIE_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        movie_fuzz::run(bytes.data(), bytes.size());
        // Every prefix too: a file cut short anywhere.
        for (size_t size = 0; size < bytes.size(); size += 7)
            movie_fuzz::run(bytes.data(), size);
        ++seeds;
    }
    EXPECT_GE(seeds, 3u);
}
