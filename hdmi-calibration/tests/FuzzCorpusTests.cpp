// The calibration fuzzer's seeds and reproducers replayed through its target, whole and cut short anywhere, so that
// the sanitizer build checks the utility's file readers on every run.
#include "CalibrationFuzzTarget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(CalibrationFuzzCorpus, EverySeedAndReproducerReadsCleanly)
{
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CALIBRATION_FUZZ_CORPUS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t size = 0; size < bytes.size(); size += 97)
            calibration_fuzz::run(bytes.data(), size);
        calibration_fuzz::run(bytes.data(), bytes.size());
        ++seeds;
    }
    EXPECT_GE(seeds, 7u);
}
