// mpeg2i decode: frames back to back in, raw frames out, and clear failures.
#include "DecodeTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#ifdef MPEG2I_PATH

namespace decode_test {
namespace {

// Runs the tool through the shell and returns its exit status, or -1 if it did not exit normally.
// Error output is merged into `output`. Only the program path is quoted, so the shell splits
// `arguments` at spaces.
int Mpeg2i(const std::string& arguments, std::string* output = nullptr)
{
    const std::string command = "'" + std::string(MPEG2I_PATH) + "' " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    // Reads to the end before pclose, so the tool never blocks on a full pipe or loses its reader
    // while still writing.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        text += buffer;
    if (output != nullptr)
        *output = text;
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DecodeToolTest : public ::testing::Test {
protected:
    // Three 720 x 576 frames of a ramp, each a step brighter than the last (so that frames out of order show),
    // coded by mpeg2i encode.
    void SetUp() override
    {
        constexpr size_t kFrameBytes = 720 * 576 * 2;
        std::vector<uint8_t> raw(3 * kFrameBytes);
        // Even bytes are chroma at 128, odd bytes luma: 16, plus a quarter of the column, plus 24
        // per frame. The brightest is 16 + 179 + 48 = 243, so nothing wraps.
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<uint8_t>(i % 2 ? 16 + (i / 2 % 720) / 4 + 24 * (i / kFrameBytes) : 128);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool opens it.
        std::ofstream(Path("in.yuv"), std::ios::binary).write(reinterpret_cast<const char*>(raw.data()),
                                                               static_cast<std::streamsize>(raw.size()));
        ASSERT_EQ(Mpeg2i("encode -s 720x576 -r 25 " + Path("in.yuv") + " " + Path("coded.m2v")), 0);
    }
    std::string Path(const char* name) const { return (dir.path() / name).string(); }

    ScratchDirectory dir;
};

TEST_F(DecodeToolTest, WritesOneRawFramePerCodedFrameAndReportsTheRate)
{
    std::string output;
    ASSERT_EQ(Mpeg2i("decode -s 720x576 -t 2 " + Path("coded.m2v") + " " + Path("out.yuv"), &output), 0) << output;
    EXPECT_NE(output.find("3 frames, "), std::string::npos) << output;
    EXPECT_NE(output.find(" frames per second"), std::string::npos) << output;
    EXPECT_EQ(std::filesystem::file_size(Path("out.yuv")), 3u * 720 * 576 * 2);
    const std::vector<uint8_t> in = ReadFile(Path("in.yuv")), out = ReadFile(Path("out.yuv"));
    // Covers all three frames at once. Neighbouring frames differ by 24 in luma, so swapped frames
    // would far exceed the limit of 3.
    EXPECT_LE(WorstDifference(in.data(), out.data(), in.size()), 3);
}

TEST_F(DecodeToolTest, ATruncatedLastFrameFailsAndLeavesNoOutput)
{
    const std::vector<uint8_t> coded = ReadFile(Path("coded.m2v"));
    // Drops a sixth of the whole file. With three frames of similar size that is about half of the
    // last one, which the tool calls frame 2 because it counts from 0.
    const std::vector<uint8_t> cut(coded.begin(), coded.end() - static_cast<ptrdiff_t>(coded.size() / 6));
    std::ofstream(Path("cut.m2v"), std::ios::binary).write(reinterpret_cast<const char*>(cut.data()),
                                                            static_cast<std::streamsize>(cut.size()));
    std::string output;
    EXPECT_EQ(Mpeg2i("decode -s 720x576 " + Path("cut.m2v") + " " + Path("out.yuv"), &output), 1);
    EXPECT_NE(output.find("frame 2: the frame is damaged or truncated"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(Path("out.yuv")));
    // A device given as the output is written to, and never removed when a frame fails.
    const auto fifo = dir.path() / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so without this thread the tool would hang.
    std::thread reader([&] {
        std::ifstream drain(fifo, std::ios::binary);
        std::vector<char> sink(1 << 16);
        // The last block is usually short: read() then fails but gcount() is above 0, so the loop
        // ends only when nothing more arrives.
        while (drain.read(sink.data(), static_cast<std::streamsize>(sink.size())) || drain.gcount() > 0) {
        }
    });
    EXPECT_EQ(Mpeg2i("decode -s 720x576 " + Path("cut.m2v") + " " + fifo.string(), &output), 1);
    reader.join();
    EXPECT_TRUE(std::filesystem::exists(fifo));
}

TEST_F(DecodeToolTest, RefusesBadArgumentsAndInputThatIsNoStream)
{
    std::string output;
    // The size lacks its height. Bad arguments exit with 2, input that cannot be read or decoded
    // with 1.
    EXPECT_EQ(Mpeg2i("decode -s 720x" + std::string(" ") + Path("coded.m2v") + " " + Path("out.yuv"), &output), 2);
    EXPECT_EQ(Mpeg2i("decode -s 720x576 -k unknown " + Path("coded.m2v") + " " + Path("out.yuv"), &output), 2);
    EXPECT_EQ(Mpeg2i("decode -s 720x576 " + Path("in.yuv") + " " + Path("out.yuv"), &output), 1);
    EXPECT_NE(output.find("not MPEG-2 frames"), std::string::npos) << output;
    // The arguments are well formed, but the stream is 720 x 576, so the failure comes from the
    // first frame.
    EXPECT_EQ(Mpeg2i("decode -s 1920x1080 " + Path("coded.m2v") + " " + Path("out.yuv"), &output), 1);
    EXPECT_NE(output.find("frame 0:"), std::string::npos) << output;
    EXPECT_EQ(Mpeg2i("decode -s 720x576 " + Path("missing.m2v") + " " + Path("out.yuv"), &output), 1);
}

} // namespace
} // namespace decode_test

#endif
