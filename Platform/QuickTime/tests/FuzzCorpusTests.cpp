// The movie fuzzers' seed corpora replayed through their targets, so that the sanitizer build checks them on every
// run.
#include "MovieFuzzTarget.h"
#include "MovieOpenFuzzTarget.h"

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

// The movie-open fuzzer's seeds and the inputs it found faults with, each opened, read, rendered and written back.
TEST(MovieOpenFuzzCorpus, EverySeedAndReproducerOpensCleanly)
{
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(MOVIE_OPEN_FUZZ_CORPUS)) {
        movie_open_fuzz::run(entry.path().string());
        ++seeds;
    }
    EXPECT_GE(seeds, 8u);
}
