// The pattern output over a video output of the box's maker: which modes are usable, what a mode switch does to
// the output and its sequence, and the frames QGF files make.
#include "FakeVideoOutput.h"
#include "Output.h"
#include "QGFPicture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Drives an Output against a fake video output that counts begins, ends and sequences and keeps
// the frames shown. Where a test needs hardware it makes the fake first, because Output finds its
// hardware through it; the fake then outlives the Output and can still be asked once that has
// ended. setResolution takes a mode by its place in this list, counted from 1, and has to succeed
// before outputFrame can turn a file from makeQGF into a '2vuy' frame. The third mode here is
// 10-bit and so never usable.
const std::vector<FakeMode> kFourModes = {
    {1920, 1080, 29.97, "Velnor HL40 - 1080PsF 29.97 YUV 8-bit"},
    {1280, 720, 59.94, "Velnor HL40 - 720p 59.94 YUV 8-bit"},
    {1280, 720, 50, "Velnor HL40 - 720p 50 YUV 10-bit"},
    {1920, 1080, 23.976, "Velnor HL40 - 1080p 23.98 YUV 8-bit"},
};

// A QGF file of `bytes` bytes whose pixel at column x of row y has Y = (x + y) % 200 + 16, Cb 100, Cr 150.
std::string makeQGF(const std::filesystem::path& folder, const std::string& name, size_t bytes, int width)
{
    // What the loop skips stays zero: the header and the last 8 of each 24 bytes.
    std::vector<uint8_t> data(bytes, 0);
    // Eight pixels take 24 bytes, so a row of 1280 is 160 * 24 = 3840 bytes and a row of 1920 is
    // 5760.
    const size_t rowBytes = size_t(width) / 8 * 24;
    // A size below the header gives no pixels at all, and the + 4 keeps the last write inside a
    // file cut short.
    for (size_t offset = QGFPicture::kHeaderBytes; offset + 4 <= bytes; offset += 4) {
        const size_t inRow = (offset - QGFPicture::kHeaderBytes) % rowBytes, row = (offset - QGFPicture::kHeaderBytes) / rowBytes;
        if (inRow % 24 >= 16)
            continue;
        // With inRow 28, the second group's byte 4, this is 8 + 4 / 2 = pixel 10; offset + 2 then
        // holds pixel 11.
        const size_t x = inRow / 24 * 8 + inRow % 24 / 2;
        // The file has Y before chroma, the reverse of a '2vuy' frame, so a picture copied without
        // swapping bytes fails the tests.
        data[offset] = uint8_t((x + row) % 200 + 16);
        data[offset + 1] = 100;
        data[offset + 2] = uint8_t((x + 1 + row) % 200 + 16);
        data[offset + 3] = 150;
    }
    const std::string path = (folder / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
    return path;
}

// Y of the '2vuy' pixel at (x, y) of a frame `width` wide.
uint8_t lumaAt(const std::vector<uint8_t>& frame, int width, int x, int y)
{
    // Chroma comes first in each two-byte pixel: (7, 3) at width 1920 is byte (3 * 1920 + 7) * 2 +
    // 1 = 11535.
    return frame[(size_t(y) * width + x) * 2 + 1];
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hl40-qgf-XXXXXX";
        // mkdtemp writes the name it made over the X's, so pattern must be a writable array.
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    const size_t k720Bytes = QGFPicture::kHeaderBytes + 720 * 3840;
};

TEST_F(OutputTest, OnlyEightBitModesOfTheFiveRastersThatFitTheBufferAreUsable)
{
    std::vector<FakeMode> modes = kFourModes;
    // Its name is that of a usable mode, so only its size can rule it out.
    modes.push_back({3840, 2160, 29.97, "Velnor HL40 - 1080PsF 29.97 YUV 8-bit"});  // oversized
    modes.push_back({0, 1080, 25, "Velnor HL40 - 1080PsF 25 YUV 8-bit"});
    modes.push_back({1920, 1080, 25, "Velnor HL40 - 1080PsF 25 YUV 8-bit", 6});  // a damaged 'dimn'
    modes.push_back({1920, 1080, 25, "Velnor HL40 - 1080PsF 25 YUV 8-bit"});
    FakeVideoOutput fake(modes);
    Output output;
    ASSERT_TRUE(output.isHardwarePresent());
    std::vector<int> usable;
    for (const DisplayMode& mode : output.displayModes())
        usable.push_back(mode.modeIndex);
    // Index 8 is the good mode after three bad ones: an index counts the maker's whole list, not
    // just the usable modes.
    EXPECT_EQ(usable, (std::vector<int>{1, 2, 4, 8}));
    EXPECT_FALSE(output.setResolution(5)) << "3840 x 2160 does not fit the buffer";
    EXPECT_FALSE(output.setResolution(3));
    EXPECT_EQ(fake.begins, 0) << "nothing begun for a mode that is not usable";
    EXPECT_EQ(output.buffer()[0], 128);
    EXPECT_EQ(output.buffer()[1], 16) << "the buffer starts black";
}

TEST_F(OutputTest, NoOutputOfTheMakerMeansNoPictureButNoFailure)
{
    Output output;
    EXPECT_FALSE(output.isHardwarePresent());
    EXPECT_FALSE(output.setResolution(1));
    EXPECT_FALSE(output.outputFrame(makeQGF(folder, "P", k720Bytes, 1280)));
    EXPECT_FALSE(output.setOutputToBlack());
}

TEST_F(OutputTest, SwitchingModesTwiceEndsEachOutputAndLeavesOneSequence)
{
    FakeVideoOutput fake(kFourModes);
    {
        // The inner block ends the Output while the fake is still there to be counted.
        Output output;
        ASSERT_TRUE(output.setResolution(1));
        ASSERT_TRUE(output.setResolution(2));
        ASSERT_TRUE(output.setResolution(4));
        EXPECT_EQ(fake.modesSet, (std::vector<long>{1, 2, 4}));
        EXPECT_EQ(fake.begins, 3);
        // Each switch ends the mode before it, so three begins leave two ends and one output
        // running.
        EXPECT_EQ(fake.ends, 2);
        EXPECT_EQ(fake.sequencesBegun, 3);
        EXPECT_EQ(fake.openSequences, 1);
        EXPECT_TRUE(output.isDecompressionSequenceConfigured());
        EXPECT_EQ(output.width(), 1920);
    }
    EXPECT_EQ(fake.ends, 3) << "the output ends with its owner";
    EXPECT_EQ(fake.openSequences, 0);
}

TEST_F(OutputTest, ARefusedModeShowsNothingAndIsReportedOnce)
{
    FakeVideoOutput fake(kFourModes);
    fake.refusedModes = {2};
    Output output;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(output.setResolution(2));
    // The second refusal returns false again but must add no line to the error output.
    EXPECT_FALSE(output.setResolution(2));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("mode 2"), std::string::npos) << errors;
    EXPECT_FALSE(output.isDecompressionSequenceConfigured());
    EXPECT_FALSE(output.outputFrame(makeQGF(folder, "P", k720Bytes, 1280)));
    EXPECT_TRUE(output.setResolution(1)) << "another mode still works";
}

TEST_F(OutputTest, A1080PatternFillsA1080FrameAndA720OneSitsCentredInIt)
{
    FakeVideoOutput fake(kFourModes);
    Output output;
    ASSERT_TRUE(output.setResolution(1));
    ASSERT_TRUE(output.outputFrame(makeQGF(folder, "FULL", QGFPicture::k1080FileBytes, 1920)));
    ASSERT_EQ(fake.frames.back().size(), 1920u * 1080 * 2);
    const std::vector<uint8_t>& full = fake.frames.back();
    // The sum wraps at 200, as at (1000, 1079): 2079 % 200 + 16 = 95.
    for (auto [x, y] : {std::pair{0, 0}, {1919, 0}, {7, 3}, {1000, 1079}})
        EXPECT_EQ(lumaAt(full, 1920, x, y), (x + y) % 200 + 16) << x << "," << y;
    EXPECT_EQ(full[0], 100) << "Cb first";
    EXPECT_EQ(full[2], 150);

    ASSERT_TRUE(output.outputFrame(makeQGF(folder, "SMALL", k720Bytes, 1280)));
    const std::vector<uint8_t>& centred = fake.frames.back();
    // The picture starts at (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180. Its first Y is 16,
    // the same as black, so the far corner, 198 + 16 = 214, is what proves the placing.
    EXPECT_EQ(lumaAt(centred, 1920, 320, 180), 16 + 0);
    EXPECT_EQ(lumaAt(centred, 1920, 320 + 1279, 180 + 719), (1279 + 719) % 200 + 16);
    // The first four points lie one pixel outside each edge. The full picture before had Y 35 at
    // (319, 500), so 16 there shows that the border is painted black again and not left over.
    for (auto [x, y] : {std::pair{319, 500}, {1600, 500}, {900, 179}, {900, 900}, {0, 0}, {1919, 1079}}) {
        EXPECT_EQ(lumaAt(centred, 1920, x, y), 16) << "border at " << x << "," << y;
        EXPECT_EQ(centred[(size_t(y) * 1920 + x) * 2], 128);
    }

    ASSERT_TRUE(output.setResolution(2));
    ASSERT_TRUE(output.outputFrame(makeQGF(folder, "FULL", QGFPicture::k1080FileBytes, 1920)));
    EXPECT_EQ(fake.frames.back().size(), 1280u * 720 * 2) << "another raster reads the file as one stream";
}

// A damaged pattern is refused before the buffer changes; the step goes on with the last picture.
TEST_F(OutputTest, MissingOrShortPatternsAreRefusedBeforeTheBufferIsTouched)
{
    FakeVideoOutput fake(kFourModes);
    Output output;
    ASSERT_TRUE(output.setResolution(1));
    ASSERT_TRUE(output.outputFrame(makeQGF(folder, "GOOD", k720Bytes, 1280)));
    // A copy, not a reference, so that a later change to the buffer cannot change what it is
    // compared with.
    const std::vector<uint8_t> before = output.buffer();
    const struct {
        const char* name;
        size_t bytes;  // 0: no file
    } cases[] = {{"missing", 0}, {"a byte short", k720Bytes - 1}, {"header only", QGFPicture::kHeaderBytes},
                 {"empty", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case named "empty" writes one byte, since 0 already stands for no file.
        const std::string path = c.bytes ? makeQGF(folder, c.name, c.bytes, 1280) : (folder / c.name).string();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(output.outputFrame(path));
        EXPECT_FALSE(output.outputFrame(path));
        const std::string errors = testing::internal::GetCapturedStderr();
        // One Output serves all the cases, so a line for each new name shows that a report
        // silences only its own repeats.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.name), std::string::npos) << errors;
        if (c.bytes) {
            EXPECT_NE(errors.find(std::to_string(c.bytes) + " bytes; 2768896"), std::string::npos) << errors;
        }
        EXPECT_EQ(output.buffer(), before);
    }
    EXPECT_EQ(fake.frames.size(), 1u);
    EXPECT_TRUE(output.refreshOutput());
    // The buffer may be larger than the frame, so only its first 1920 * 1080 * 2 bytes are
    // compared.
    EXPECT_EQ(fake.frames.back(), std::vector<uint8_t>(before.begin(), before.begin() + 1920 * 1080 * 2));
}

}  // namespace
