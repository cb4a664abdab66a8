// Replays the decoder's fuzz corpus: every seed decodes without touching memory outside its destination.
#include <gtest/gtest.h>

#include <filesystem>

#include "../fuzz/DecodeFuzzTarget.h"
#include "DecodeTestSupport.h"

namespace {

TEST(DecodeFuzzCorpus, EverySeedDecodesInsideItsBuffers)
{
    // The source path comes from the build: __FILE__ may be relative to the build folder.
    const std::filesystem::path corpus = DECODE_FUZZ_CORPUS;
    decode_fuzz::Harness harness;
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::vector<uint8_t> input = decode_test::ReadFile(entry.path());
        harness.Run(input.data(), input.size()); // aborts on a write outside the destination
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
}

} // namespace
