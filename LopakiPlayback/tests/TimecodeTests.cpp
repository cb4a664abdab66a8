// Frame counts to timecode and back at every counting rate, and the error texts.
#include "PlayerBundle.h"
#include "UtilityClass.h"

#include <Foundation/NSValue.h>

#include <gtest/gtest.h>

namespace {

// Converts frame counts to labels and back through UtilityClass, and looks up its error texts.
// This helper prints a label with a semicolon before the frames only when the conversion reports
// that drop-frame counting was really used, so comparing the text checks that answer as well as
// the numbers. The round trip then feeds each label into the opposite conversion.
std::string timecodeText(int64_t count, double rate, bool drop)
{
    bool used = false;
    Timecode t = UtilityClass::timecodeOfFrameCount(count, rate, drop, &used);
    char text[64];
    std::snprintf(text, sizeof text, used ? "%02lld:%02lld:%02lld;%02lld" : "%02lld:%02lld:%02lld:%02lld",
                  (long long)t.hours, (long long)t.minutes, (long long)t.seconds, (long long)t.frames);
    return text;
}

struct TimecodeCase {
    int64_t count;
    double rate;
    bool drop;
    const char* text;
};

// At 29.97 two labels are skipped each minute except every tenth, so ten minutes hold 18000 - 18 =
// 17982 frames; at 59.94 four are skipped, giving 36000 - 36 = 35964. 23.976 counts in 24s, so
// 1440 is one minute, and there or at 30 the drop flag has no effect. A rate of 0.5 counts one
// frame per second.
TEST(Timecode, FrameCountsGiveTheLabelsOfTheirCountingRate)
{
    const TimecodeCase cases[] = {
        {1799, 29.97, true, "00:00:59;29"},   {1800, 29.97, true, "00:01:00;02"},
        {17981, 29.97, true, "00:09:59;29"},  {17982, 29.97, true, "00:10:00;00"},
        {107892, 29.97, true, "01:00:00;00"}, {3599, 59.94, true, "00:00:59;59"},
        {3600, 59.94, true, "00:01:00;04"},   {35964, 59.94, true, "00:10:00;00"},
        {1800, 29.97, false, "00:01:00:00"},  {90000, 25, false, "01:00:00:00"},
        {1440, 23.976, false, "00:01:00:00"}, {1440, 23.976, true, "00:01:00:00"},
        {1800, 30, true, "00:01:00:00"},      {1798, 29.97, true, "00:00:59;28"},
        {0, 0.5, false, "00:00:00:00"},       {7200, 0.5, false, "02:00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timecodeText(c.count, c.rate, c.drop), c.text) << c.count << " at " << c.rate;
}

TEST(Timecode, EveryLabelConvertsBackToItsFrameCount)
{
    const struct {
        double rate;
        bool drop;
    } rates[] = {{29.97, true}, {59.94, true}, {29.97, false}, {25, false}, {23.976, false}, {50, false}};
    for (const auto& r : rates) {
        // Steps of 7 keep the loop short, yet 7 shares no factor with 24, 25, 30, 50 or 60, so the
        // samples drift across the frame numbers instead of repeating a few.
        for (int64_t count = 0; count < 300000; count += 7) {
            Timecode t = UtilityClass::timecodeOfFrameCount(count, r.rate, r.drop, nullptr);
            ASSERT_EQ(UtilityClass::frameCountOfTimecode(t, r.rate, r.drop), count) << count << " at " << r.rate;
        }
    }
    // A label that drop-frame counting skips gives the last frame of the minute before.
    EXPECT_EQ(UtilityClass::ConvertTimeToFrameCount(29.97, true, 0, 1, 0, 0), 1798);
    // Label ;02 is the first one that exists in this minute, and it converts exactly.
    EXPECT_EQ(UtilityClass::ConvertTimeToFrameCount(29.97, true, 0, 1, 0, 2), 1800);
}

TEST(ErrorTexts, EachCodeHasItsTextWithTheCodeFilledIn)
{
    // Comes before the lookups, as the texts are taken from the player's bundle.
    usePlayerBundle();
    EXPECT_STREQ(UtilityClass::errorToString(5)->UTF8String(),
                 "The file is not a movie that can be played (error 5).");
    // 8 lies among the known codes but has no text of its own, so it reads like 10 and -1.
    for (int32_t code : {8, 10, -1})
        EXPECT_EQ(UtilityClass::errorToString(code)->utf8(),
                  "An unknown error occurred (error " + std::to_string(code) + ").");
    for (int32_t code = 1; code <= 9; ++code)
        EXPECT_NE(UtilityClass::errorToString(code)->utf8().find(std::to_string(code)), std::string::npos) << code;
    // A key without an entry is shown as itself.
    EXPECT_STREQ(UtilityClass::localizedStringForKey("NoSuchKey")->UTF8String(), "NoSuchKey");
}

}  // namespace
