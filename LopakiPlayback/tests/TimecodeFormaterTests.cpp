// The timecode formatter of the window's fields: numbers shown as timecode, typed timecode read back as a frame count,
// defined for any number and any text.
#include "TimecodeFormaterClass.h"

#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Gives the formatter a window with a fixed rate and drop-frame flag, and checks both directions
// of its work. Numbers go in through stringForObjectValue and come out as labels; text goes in
// through getObjectValue and comes out as an NSNumber frame count. The window's commands do
// nothing, as these tests use only its two answers. Switching the main window switches the rate
// for the next reading.
class FixedWindow : public PlayerWindowProtocol {
public:
    FixedWindow(double rate, bool drop) : m_rate(rate), m_drop(drop) {}
    double frameRate() const override { return m_rate; }
    bool isDropFrame() const override { return m_drop; }
    void scrubAtFrame(int64_t) override {}
    void setInPointFrame(int64_t) override {}
    void setOutPointFrame(int64_t) override {}
    void gotoPrevButtonPressed(id) override {}
    void gotoNextButtonPressed(id) override {}
    void incrementCurrentFrame(int64_t) override {}
    void setCurrentFrame(int64_t) override {}
    void stopPlayback() override {}

private:
    double m_rate;
    bool m_drop;
};

TEST(TimecodeFormater, ShowsNumbersAndReadsClockTimeAtTheTrueRate)
{
    // Declared before the formatter, so they are still there while it holds a pointer to one of
    // them.
    FixedWindow ntsc(29.97, true), pal(25, false);
    auto formatter = NSRef<TimecodeFormaterClass>::adopt(new TimecodeFormaterClass);
    formatter->setMainWindow(&ntsc);
    EXPECT_STREQ(formatter->stringForObjectValue(NSNumber::numberWithLongLong(1800))->UTF8String(), "00:01:00;02");
    // The fraction is dropped, not rounded: 1801 would show as ;03.
    EXPECT_STREQ(formatter->stringForObjectValue(NSNumber::numberWithDouble(1800.9))->UTF8String(), "00:01:00;02");
    // Only number objects are shown; a string gives null even when it consists of digits.
    EXPECT_EQ(formatter->stringForObjectValue(NSSTR("1800")), nullptr);

    // Text is read as clock time: one minute at 29.97 is 1798.2 frames, cut to 1798, whichever
    // separator is typed. A part that is no number counts as 0, so "aa:01:00:05" is 1500 + 5, and
    // missing frames count as 0 too.
    const struct {
        PlayerWindowProtocol* window;
        const char* text;
        long long frames;
    } reads[] = {{&pal, "01:00:00:12", 90012},   {&ntsc, "00:01:00;00", 1798}, {&ntsc, "00:01:00:00", 1798},
                 {&pal, "00:00:02", 50},         {&pal, "aa:01:00:05", 1505},  {&pal, "", 0}};
    for (const auto& r : reads) {
        formatter->setMainWindow(r.window);
        id value = nullptr;
        EXPECT_TRUE(formatter->getObjectValue(&value, NSString::string(r.text), nullptr));
        // Stops the test on null or another class, which the static_cast below would not notice.
        ASSERT_NE(dynamic_cast<NSNumber*>(value), nullptr);
        EXPECT_EQ(static_cast<NSNumber*>(value)->longLongValue(), r.frames) << r.text;
    }
}

// Text may name any number of hours or frames, and a number may be any real: nothing is undefined, and a count
// beyond what 64 bits hold reads as their end.
TEST(TimecodeFormater, ReadsAndShowsNumbersBeyondAnyTimecode)
{
    FixedWindow pal(25, false);
    auto formatter = NSRef<TimecodeFormaterClass>::adopt(new TimecodeFormaterClass);
    formatter->setMainWindow(&pal);
    // The first two overflow when hours are multiplied into frames, the last already in its
    // digits. The sign decides which end is given.
    const struct {
        const char* text;
        long long frames;
    } reads[] = {{"9223372036854775807:00:00:00", INT64_MAX}, {"-9223372036854775807:00:00:00", INT64_MIN},
                 {"00:00:00:9223372036854775807", INT64_MAX}, {"99999999999999999999999:1:1:1", INT64_MAX}};
    for (const auto& r : reads) {
        id value = nullptr;
        EXPECT_TRUE(formatter->getObjectValue(&value, NSString::string(r.text), nullptr));
        ASSERT_NE(dynamic_cast<NSNumber*>(value), nullptr);
        EXPECT_EQ(static_cast<NSNumber*>(value)->longLongValue(), r.frames) << r.text;
    }
    // Converting such a double straight to a 64-bit integer is undefined in C++. The huge values
    // need only give some text, while NaN has to show as zero.
    for (double shown : {std::nan(""), 1e300, -1e300})
        EXPECT_NE(formatter->stringForObjectValue(NSNumber::numberWithDouble(shown)), nullptr) << shown;
    EXPECT_STREQ(formatter->stringForObjectValue(NSNumber::numberWithDouble(std::nan("")))->UTF8String(),
                 "00:00:00:00");
}

}  // namespace
