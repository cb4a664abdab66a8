// The decode command's input: frames cut at their sequence headers while the file is read a piece at a time.
#include "CodedFrameReader.h"
#include "DecodeTestSupport.h"

#include <fstream>

namespace decode_test {
namespace {

using mpeg2i::CodedFrameReader;
using mpeg2i::InputFile;

// A frame of `bytes` bytes: a sequence header code, then filler that holds no start code.
std::vector<uint8_t> FakeFrame(size_t bytes, uint8_t fill)
{
    std::vector<uint8_t> frame(bytes, fill);
    const uint8_t code[4] = {0x00, 0x00, 0x01, 0xB3};
    std::copy(code, code + 4, frame.begin());
    return frame;
}

std::vector<size_t> ReadFrameSizes(const std::string& path, const std::vector<uint8_t>& whole)
{
    InputFile file;
    std::string error;
    EXPECT_TRUE(file.Open(path, &error)) << error;
    CodedFrameReader reader(file);
    std::vector<size_t> sizes;
    size_t offset = 0;
    const uint8_t* frame = nullptr;
    size_t bytes = 0;
    while (reader.Next(&frame, &bytes)) {
        EXPECT_TRUE(std::equal(frame, frame + bytes, whole.begin() + static_cast<ptrdiff_t>(offset)))
            << "frame " << sizes.size();
        offset += bytes;
        sizes.push_back(bytes);
    }
    EXPECT_FALSE(reader.failed());
    return sizes;
}

TEST(CodedFrameReader, CutsFramesAtSequenceHeadersAcrossReadsAndBufferGrowth)
{
    ScratchDirectory dir;
    const size_t mebibyte = size_t{1} << 20;
    // A header that straddles the first read (at 1 MiB - 2), a frame larger than two reads, small frames, a
    // frame of the header alone, and the last frame running to the end of the file.
    const std::vector<size_t> sizes = {mebibyte - 2, 2 * mebibyte + 5, 100, 4, 7, 3 * mebibyte + 1, 64};
    std::vector<uint8_t> whole;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::vector<uint8_t> frame = FakeFrame(sizes[i], static_cast<uint8_t>(0x11 * (i + 1)));
        whole.insert(whole.end(), frame.begin(), frame.end());
    }
    const std::string path = (dir.path() / "frames.m2v").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()),
                                                static_cast<std::streamsize>(whole.size()));
    EXPECT_EQ(ReadFrameSizes(path, whole), sizes);

    // What comes before the first header is a frame of its own, which the command refuses; an empty file
    // has no frame.
    std::vector<uint8_t> junk(204, 0x00);
    junk[0] = 0x47;
    std::copy(whole.begin(), whole.begin() + 200, junk.begin() + 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(junk.data()),
                                                                  static_cast<std::streamsize>(junk.size()));
    const std::vector<size_t> expected = {4, 200};
    EXPECT_EQ(ReadFrameSizes(path, junk), expected);
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
    EXPECT_TRUE(ReadFrameSizes(path, {}).empty());
}

} // namespace
} // namespace decode_test
