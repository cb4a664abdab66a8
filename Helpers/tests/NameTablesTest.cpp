// The video-standard name tables against the kernel's resolution table, and four-character codes in print.
#include "VideoStandardStrings.h"
#include "VlnFourCC.h"

#include <DriverHelpers/VideoStandards.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

TEST(NameTablesTest, SizesAndRatesFollowTheKernelTableRowByRow)
{
    static_assert(kVideoStandardCount == int(kNumberOfVideoStandards));
    for (int standard = 0; standard < kVideoStandardCount; ++standard) {
        const ResolutionInfo& row = g_ResolutionInfoArray[standard];
        SCOPED_TRACE(standard);
        EXPECT_EQ(g_widthLookUp[standard], row.width);
        EXPECT_EQ(g_heightLookUp[standard], row.height);
        EXPECT_DOUBLE_EQ(g_refreshRateLookUp[standard], double(row.rateNumerator) / row.rateDenominator);
        ASSERT_NE(g_videoStandardToStringLookup[standard], nullptr);
        EXPECT_EQ(std::string(g_videoStandardToStringLookup[standard]).rfind(" - ", 0), 0u);
    }
    EXPECT_EQ(g_videoStandardToStringLookup[39], nullptr);
    EXPECT_EQ(g_widthLookUp[39], 0u);
    EXPECT_EQ(g_heightLookUp[39], 0u);
}

TEST(NameTablesTest, NamesReadAsOneModeNameAfterTheProduct)
{
    struct Case {
        int standard;
        int format;
        const char* name;
    };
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
    VlnFourCC code{{'V', 'N', 'L', 'V'}};
    std::ostringstream text;
    text << code << '|';
    EXPECT_EQ(text.str(), "VLNV|");
    EXPECT_EQ(static_cast<const char*>(code), code.bytes);

    uint32_t value = 0x484C3430;  // 'HL40'
    VlnFourCC fromValue;
    std::memcpy(fromValue.bytes, &value, 4);
    std::ostringstream valueText;
    valueText << fromValue;
    EXPECT_EQ(valueText.str(), "HL40");
}

TEST(NameTablesTest, NullStreamDiscardsEverything)
{
    VlnNullOutputStream stream;
    stream << VlnFourCC{{'a', 'b', 'c', 'd'}} << "text" << 42;
    EXPECT_TRUE(stream.good());
}

}  // namespace
