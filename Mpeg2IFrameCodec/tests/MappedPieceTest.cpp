// The encode command's mapped input: the bytes of any piece, at any offset, and a refusal for a piece the file lacks.
#include "InputFile.h"

#include "DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

namespace decode_test {
namespace {

TEST(MappedPiece, MapsPiecesAtAnyOffsetAndRefusesOnesPastTheEnd)
{
    ScratchDirectory dir;
    std::vector<uint8_t> whole(3 * 4096 + 1000);
    std::iota(whole.begin(), whole.end(), uint8_t{7});
    const std::string path = (dir.path() / "frames.uyvy").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    mpeg2i::InputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, &error)) << error;

    struct Case {
        size_t offset, bytes;
        bool mapped;
    };
    const Case cases[] = {
        {0, 4096, true},                   // a whole page
        {2048, 4096, true},                // starts and ends mid-page
        {4100, whole.size() - 4100, true}, // runs to the end of the file
        {8192, 3 * 4096, false},           // a page past the end: a file cut short since it was measured
        {2048, 16, true},                  // the piece is usable again after a refusal
    };
    mpeg2i::MappedPiece piece;
    for (const Case& c : cases) {
        EXPECT_EQ(file.Map(c.offset, c.bytes, &piece), c.mapped) << c.offset;
        if (!c.mapped) {
            EXPECT_EQ(piece.data(), nullptr);
            continue;
        }
        size_t inFile = std::min(c.bytes, whole.size() - c.offset);
        EXPECT_TRUE(std::equal(piece.data(), piece.data() + inFile, whole.begin() + std::ptrdiff_t(c.offset))) << c.offset;
    }
}

} // namespace
} // namespace decode_test
