// The video-standard name tables against the kernel's resolution table, and four-character codes in print.
#include "VideoStandardStrings.h"
#include "VlnFourCC.h"

#include <DriverHelpers/VideoStandards.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

TEST(NameTablesTest, SizesAndRatesFollowTheKernelTableRowByRow)
{
    // Keeps the loop below within the kernel's table, and stops the build when a standard is added
    // on one side only.
    static_assert(kVideoStandardCount == int(kNumberOfVideoStandards));
    for (int standard = 0; standard < kVideoStandardCount; ++standard) {
        const ResolutionInfo& row = g_ResolutionInfoArray[standard];
        SCOPED_TRACE(standard);
        EXPECT_EQ(g_widthLookUp[standard], row.width);
        EXPECT_EQ(g_heightLookUp[standard], row.height);
        // The numerator is made a double before the division; with integers, 30000 / 1001 would
        // give 29.
        EXPECT_DOUBLE_EQ(g_refreshRateLookUp[standard], double(row.rateNumerator) / row.rateDenominator);
        // Building a std::string from a null pointer is undefined, so the test stops here before
        // the next line does that.
        ASSERT_NE(g_videoStandardToStringLookup[standard], nullptr);
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(g_videoStandardToStringLookup[standard]).rfind(" - ", 0), 0u);
    }
    // One entry follows the 39 standards, with a null text and zero sizes. A program walking the
    // table can stop there, so the entry has to stay last when standards are added.
    EXPECT_EQ(g_videoStandardToStringLookup[39], nullptr);
    EXPECT_EQ(g_widthLookUp[39], 0u);
    EXPECT_EQ(g_heightLookUp[39], 0u);
}

// An expected row. The rate is a fraction because the 59.94 in a name is rounded: 60000 / 1001 is
// 59.9401, and a comparison of doubles would tell the two apart.
struct PublishedStandard {
    const char* text;
    uint32_t width;
    uint32_t height;
    uint32_t rateNumerator;
    uint32_t rateDenominator;
};

// The tables are shared with other programs by index: every text, size and rate as published, in order.
TEST(NameTablesTest, EveryStandardHasItsPublishedNameSizeAndRate)
{
    // Written out in full and not read from g_ResolutionInfoArray, so that a change made to the
    // kernel's table and the name tables alike still fails here. The position of a row is its
    // index, hence new rows may only follow the last. Interlaced and PsF rows hold whole frames
    // per second: 1080i 50 has 25000 / 1000.
    const PublishedStandard published[] = {
        {" - NTSC", 720, 486, 30000, 1001},
        {" - PAL", 720, 576, 25000, 1000},
        {" - DV PAL", 720, 576, 25000, 1000},
        {" - 720p 50", 1280, 720, 50000, 1000},
        {" - 720p 59.94", 1280, 720, 60000, 1001},
        {" - 1080i 50", 1920, 1080, 25000, 1000},
        {" - 1080i 59.94", 1920, 1080, 30000, 1001},
        {" - 1080PsF 23.98", 1920, 1080, 24000, 1001},
        {" - 1080PsF 25", 1920, 1080, 25000, 1000},
        {" - 1080PsF 29.97", 1920, 1080, 30000, 1001},
        {" - 486p 23.98", 720, 486, 24000, 1001},
        {" - 576p 50", 720, 576, 50000, 1000},
        {" - 486p 59.94", 720, 486, 60000, 1001},
        {" - NTSC 16:9", 720, 486, 30000, 1001},
        {" - PAL 16:9", 720, 576, 25000, 1000},
        {" - DV PAL 16:9", 720, 576, 25000, 1000},
        {" - 486p 23.98 16:9", 720, 486, 24000, 1001},
        {" - 576p 50 16:9", 720, 576, 50000, 1000},
        {" - 486p 59.94 16:9", 720, 486, 60000, 1001},
        {" - 720p 23.98", 1280, 720, 24000, 1001},
        {" - 720p 25", 1280, 720, 25000, 1000},
        {" - 720p 29.97", 1280, 720, 30000, 1001},
        {" - 576p 25", 720, 576, 25000, 1000},
        {" - 486p 29.97", 720, 486, 30000, 1001},
        {" - 576p 25 16:9", 720, 576, 25000, 1000},
        {" - 486p 29.97 16:9", 720, 486, 30000, 1001},
        {" - RED 2K 2:1 23.98", 2048, 1024, 24000, 1001},
        {" - RED 2K 16:9 23.98", 2048, 1152, 24000, 1001},
        {" - RED 1K 2:1 23.98", 1024, 512, 24000, 1001},
        {" - RED 1K 16:9 23.98", 1024, 576, 24000, 1001},
        {" - RED 2K 2:1 25", 2048, 1024, 25000, 1000},
        {" - RED 2K 16:9 25", 2048, 1152, 25000, 1000},
        {" - RED 1K 2:1 25", 1024, 512, 25000, 1000},
        {" - RED 1K 16:9 25", 1024, 576, 25000, 1000},
        {" - 1080p 23.98", 1920, 1080, 24000, 1001},
        {" - 1080p 25", 1920, 1080, 25000, 1000},
        {" - 1080p 29.97", 1920, 1080, 30000, 1001},
        {" - 1080p 24", 1920, 1080, 24000, 1000},
        {" - 1080p 30", 1920, 1080, 30000, 1000},
    };
    // The loop runs over the rows listed here, so a row lost at the end would otherwise go
    // unchecked without a failure.
    static_assert(std::size(published) == 39);
    for (size_t standard = 0; standard < std::size(published); ++standard) {
        const PublishedStandard& row = published[standard];
        SCOPED_TRACE(standard);
        ASSERT_NE(g_videoStandardToStringLookup[standard], nullptr);
        EXPECT_STREQ(g_videoStandardToStringLookup[standard], row.text);
        EXPECT_EQ(g_widthLookUp[standard], row.width);
        EXPECT_EQ(g_heightLookUp[standard], row.height);
        EXPECT_DOUBLE_EQ(g_refreshRateLookUp[standard], double(row.rateNumerator) / row.rateDenominator);
    }
    // Indices 0 and 2 share a text, as do 1 and 3, so a format cannot be found again from its
    // name.
    const char* formats[] = {" YUV 8-bit", " YUV 10-bit", " YUV 8-bit", " YUV 10-bit", " RGB"};
    for (size_t format = 0; format < std::size(formats); ++format) {
        EXPECT_STREQ(g_videoFormatToStringLookup[format], formats[format]) << format;
    }
}

TEST(NameTablesTest, NamesReadAsOneModeNameAfterTheProduct)
{
    struct Case {
        int standard;
        int format;
        const char* name;
    };
    // The parts bring their own separators, " - " before the standard and a space before the
    // format, so plain joining gives the full name. The indices follow the published order: 6 is
    // 1080i 59.94 and 27 is RED 2K 16:9 23.98.
    for (const Case& c : {Case{6, 1, "Velnor HL40 - 1080i 59.94 YUV 10-bit"},
                          Case{2, 2, "Velnor HL40 - DV PAL YUV 8-bit"},
                          Case{27, 4, "Velnor HL40 - RED 2K 16:9 23.98 RGB"},
                          Case{38, 0, "Velnor HL40 - 1080p 30 YUV 8-bit"}}) {
        EXPECT_EQ(std::string("Velnor HL40") + g_videoStandardToStringLookup[c.standard] +
                      g_videoFormatToStringLookup[c.format],
                  c.name);
    }
    EXPECT_DOUBLE_EQ(g_refreshRateLookUp[6], 30000.0 / 1001.0);  // the frame rate of an interlaced standard
}

TEST(NameTablesTest, FourCCPrintsItsLastByteFirst)
{
    // Stored as V, N, L, V and printed from bytes[3] down to bytes[0], this reads VLNV. The bar
    // shows that exactly four characters come out.
    VlnFourCC code{{'V', 'N', 'L', 'V'}};
    std::ostringstream text;
    text << code << '|';
    EXPECT_EQ(text.str(), "VLNV|");
    // The conversion to a pointer yields the stored bytes in memory order, not the printed order,
    // and makes no copy.
    EXPECT_EQ(static_cast<const char*>(code), code.bytes);

    // On a little-endian machine the lowest byte comes first in memory, so the bytes are 0, 4, L,
    // H. Printing from the last one restores the order in which the constant is written.
    uint32_t value = 0x484C3430;  // 'HL40'
    VlnFourCC fromValue;
    std::memcpy(fromValue.bytes, &value, 4);
    std::ostringstream valueText;
    valueText << fromValue;
    EXPECT_EQ(valueText.str(), "HL40");
}

// Logging switched off costs nothing and shows nothing: what is written reaches neither the program's output nor
// its errors, nothing is kept, and the stream stays usable however much is written.
TEST(NameTablesTest, NullStreamDiscardsEverything)
{
    const VlnFourCC code{{'a', 'b', 'c', 'd'}};
    VlnNullOutputStream stream;
    // The operator must return the null stream's own type. With std::ostream& the next code in a
    // chain would go to the ordinary printing operator.
    static_assert(std::is_same_v<decltype(stream << code), VlnNullOutputStream&>);
    EXPECT_EQ(&(stream << code), &stream);

    // Standard output and error go to a file of their own while the stream is written.
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // Text still waiting in the buffers would otherwise be flushed into the file after the switch
    // and be counted as written by the stream.
    std::fflush(stdout);
    std::fflush(stderr);
    // Duplicates of the real descriptors, needed to switch back. No assertion stands between here
    // and their return: its message would land in the file, and a fatal one would leave the test
    // with the output still redirected.
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    dup2(fileno(captured), STDOUT_FILENO);
    dup2(fileno(captured), STDERR_FILENO);
    stream << code << "text" << 42 << std::endl;
    // One mebibyte, enough to show a stream that fails once some buffer is full.
    stream << std::string(1 << 20, 'x');
    // Flushed while the file is still in place, so that output held back in a buffer is counted
    // and not released to the real output later.
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    std::fseek(captured, 0, SEEK_END);
    const long written = std::ftell(captured);
    std::fclose(captured);

    EXPECT_EQ(written, 0);
    EXPECT_TRUE(stream.good());
    // tellp() also gives -1 on a failed stream, so the good() check before it matters. Together
    // they say that the buffer has no write position, as a string buffer would have.
    EXPECT_EQ(stream.tellp(), std::streampos(-1)) << "the stream keeps what is written";
}

}  // namespace
