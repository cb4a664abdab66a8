// The mpeg2i tool: help, a successful encode, and clear refusals of bad input.
#include "EncodeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <sys/wait.h>

#ifdef MPEG2I_PATH

namespace {

// Runs the tool at MPEG2I_PATH as a child process and judges it by its exit status, its printed
// text and the files it leaves. The fixture first writes a small raw input into a folder of its
// own; a test then builds an argument string, hands it to RunTool and checks the returned Result
// and often the output file. Input and output names are shared by the tests of one process, so a
// test that cares whether the output exists has to remove it first. Nothing here is compiled
// unless MPEG2I_PATH is defined.
struct Result {
    int status;
    std::string output;
};

Result RunTool(const std::string& arguments)
{
    // The quotes keep a tool path with spaces in one piece. The arguments go to the shell
    // unquoted, so it splits them at spaces. 2>&1 sends error messages into the same pipe, where
    // the tests look for them.
    std::string command = "'" + std::string(MPEG2I_PATH) + "' " + arguments + " 2>&1";
    // -1 marks a tool that could not be started or did not exit normally; a real exit status lies
    // in 0 to 255, so the two cannot be confused.
    Result r{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return r;
    char buffer[512];
    // A line longer than 511 characters arrives in pieces, which the appending joins again.
    // Reading to the end before pclose lets the tool finish its output.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        r.output += buffer;
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code, so the code has to be unpacked.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// `frames` frames of '2vuy' pictures of one size back to back.
void WriteRawFrames(const std::filesystem::path& path, uint32_t width, uint32_t height, int frames)
{
    std::ofstream raw(path, std::ios::binary);
    for (int frame = 0; frame < frames; ++frame) {
        encode_test::Frame picture = encode_test::MakePicture(width, height, static_cast<uint32_t>(frame + 1));
        // Only the picture bytes of each line are written, without the padding of the frame's
        // pitch: 720x486 gives 1440 * 486 = 699,840 bytes a frame.
        for (uint32_t y = 0; y < height; ++y)
            raw.write(reinterpret_cast<const char*>(picture.Line(y)), std::streamsize(width) * 2);
    }
}

class Mpeg2iTool : public testing::Test {
protected:
    void SetUp() override
    {
        // One folder per process: test runs of other checkouts may share the temporary folder.
        dir = std::filesystem::path(testing::TempDir()) / ("mpeg2i-tool-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        WriteRawFrames(In(), 720, 486, 2);
    }
    std::string In() const { return (dir / "in.uyvy").string(); }
    std::string Out() const { return (dir / "out.m2v").string(); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(Mpeg2iTool, HelpListsEveryOptionWithItsDefaultOrRange)
{
    Result r = RunTool("--help");
    EXPECT_EQ(r.status, 0);
    // Each text is searched for by itself, so the order and layout of the help may change without
    // breaking the test.
    for (const char* text : {"encode IN OUT", "-s WIDTHxHEIGHT", "-r NUM/DEN", "-p ", "-b BITS_PER_SECOND", "-t THREADS",
                             "-k KIND", "-d WIDTHxHEIGHT", "[required]", "standard, d10, proxy, alpha"})
        EXPECT_NE(r.output.find(text), std::string::npos) << text;
}

TEST_F(Mpeg2iTool, EncodesFramesBackToBackAndReportsItsSpeed)
{
    Result r = RunTool("encode -s 720x486 -r 30000/1001 -t 1 " + In() + " " + Out());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("2 frames, "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("frames per second"), std::string::npos) << r.output;
    std::ifstream out(Out(), std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration; the empty
    // braces make the end-of-stream iterator.
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(out)), {});
    size_t sequenceHeaders = 0;
    // 0xB3 is the MPEG-2 sequence header start code. One is expected for each frame, so two frames
    // give two.
    for (const auto& code : encode_test::StartCodes(stream))
        sequenceHeaders += code.value == 0xB3 ? 1 : 0;
    EXPECT_EQ(sequenceHeaders, 2u);

    r = RunTool("encode -k d10 -s 720x486 -r 30000/1001 " + In() + " " + Out());
    ASSERT_EQ(r.status, 0) << r.output;
    // A d10 frame has a fixed size, so the file length is known exactly: 2 * 208,333 = 416,666
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(Out()), 2u * 208333);
}

std::vector<char> FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), {});
}

// Streams are written while the next frame is coded: each frame's stream must still land in its place, whether the
// frames are spread to the codec's pitch (720 wide) or read as they stand (1920 wide, where the third frame is read
// into the first one's buffer).
TEST_F(Mpeg2iTool, WritesEachFramesStreamInOrderAndReportsAFailedWrite)
{
    struct Case {
        uint32_t width, height;
        int frames;
    };
    for (const Case& c : {Case{720, 486, 2}, Case{1920, 1080, 3}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::filesystem::path in = dir / "frames.uyvy";
        WriteRawFrames(in, c.width, c.height, c.frames);
        ASSERT_EQ(RunTool("encode -s " + size + " -r 25 -t 1 " + in.string() + " " + Out()).status, 0) << size;
        std::vector<char> joined;
        std::vector<char> raw = FileBytes(in);
        // The frame size comes from the file itself: 1,399,680 bytes over 2 frames is 699,840
        // each.
        const size_t frameBytes = raw.size() / static_cast<size_t>(c.frames);
        for (size_t frame = 0; frame < static_cast<size_t>(c.frames); ++frame) {
            std::filesystem::path one = dir / "one.uyvy", coded = dir / "one.m2v";
            // The temporary stream is closed at the end of this statement, so the whole frame is
            // on disk before the tool opens it.
            std::ofstream(one, std::ios::binary).write(raw.data() + frame * frameBytes, std::streamsize(frameBytes));
            // The options must match those of the joined run, or the byte comparison below would
            // mean nothing.
            ASSERT_EQ(RunTool("encode -s " + size + " -r 25 -t 1 " + one.string() + " " + coded.string()).status, 0);
            std::vector<char> stream = FileBytes(coded);
            joined.insert(joined.end(), stream.begin(), stream.end());
        }
        // Equality needs the right order and also frames that do not depend on their neighbours,
        // since each one was coded alone here.
        EXPECT_EQ(FileBytes(Out()), joined) << size;
    }

    // /dev/full is a Linux device that can be opened but fails writes with "no space left", so
    // this reaches the write error and not the open error.
    Result full = RunTool("encode -s 720x486 -r 25 " + In() + " /dev/full");
    EXPECT_NE(full.status, 0);
    EXPECT_NE(full.output.find("cannot write /dev/full"), std::string::npos) << full.output;
}

TEST_F(Mpeg2iTool, RefusesBadInputWithAMessageAndNoOutput)
{
    struct Case {
        std::string arguments;
        const char* message;
    };
    std::filesystem::copy_file(In(), (dir / "short.uyvy"), std::filesystem::copy_options::overwrite_existing);
    // One whole frame and 100 bytes more: the tool has to refuse the file, not encode the frame
    // that fits.
    std::filesystem::resize_file(dir / "short.uyvy", 720 * 486 * 2 + 100);
    // IN and OUT are placeholders that the loop replaces with the fixture's paths. A case that
    // names its own input leaves IN out.
    const Case cases[] = {
        {"encode -s 720x486 -r 30000/1001 " + (dir / "short.uyvy").string() + " OUT", "not a whole number of 720x486 frames"},
        {"encode -s 720x480 -r 29/1 IN OUT", "unsupported frame rate 29/1"},
        {"encode -s 720 -r 25 IN OUT", "bad size 720"},
        {"encode -r 25 IN OUT", "-s WIDTHxHEIGHT is required"},
        {"encode -s 360x243 -r 25 IN OUT", "unsupported size 360x243"},
        {"encode -s 720x486 -d 1280x720 -r 25 IN OUT", "destination size is not supported"},
        {"encode -s 720x486 -r 25 -b 60000000 IN OUT", "bit rate is outside the range"},
        {"encode -s 720x486 -r 25 -k hdr IN OUT", "unknown stream kind hdr"},
        {"encode -s 720x486 -r 25 /nonexistent/in OUT", "/nonexistent/in"},
        {"convert IN OUT", "unknown command convert"},
    };
    for (const Case& c : cases) {
        // Without this, a file left by an earlier test would fail the check that no output exists.
        // Removing a missing file is not an error.
        std::filesystem::remove(Out());
        std::string arguments = c.arguments;
        // Every case must contain OUT: replace throws if find returns npos. IN is optional and is
        // therefore tested first.
        arguments.replace(arguments.find("OUT"), 3, Out());
        if (arguments.find("IN ") != std::string::npos)
            arguments.replace(arguments.find("IN "), 3, In() + " ");
        Result r = RunTool(arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.arguments << " said: " << r.output;
        EXPECT_FALSE(std::filesystem::exists(Out())) << c.arguments;
    }
}

#endif
