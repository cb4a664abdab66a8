// Timecodes computed from frame times (drop-frame counting, the first hour, the 24-hour wrap), the box's packed
// timecode word, and names cut to fit a length-prefixed string.
#include "VlnPascalName.h"
#include "VlnTimecode.h"

#include <Emulator/MovingInput.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct TimecodeCase {
    const char* name;
    int64_t frame;  // time value = frame x frame duration
    TimeScale scale;
    int32_t flags;
    UInt8 numFrames;
    VlnDropFrameKind kind;
    TimeCodeTime expected;
};

TEST(Timecode, ComputedFromTheFrameTime)
{
    const TimecodeCase cases[] = {
        {"first frame", 0, 2997, tc24HourMax | tcDropFrame, 30, kDropFrame2997, {1, 0, 0, 0}},
        {"29.97 drop at a minute", 1800, 2997, tc24HourMax | tcDropFrame, 30, kDropFrame2997, {1, 1, 0, 2}},
        {"29.97 drop at ten minutes", 17982, 2997, tc24HourMax | tcDropFrame, 30, kDropFrame2997, {1, 10, 0, 0}},
        {"29.97 without drop", 1800, 2997, tc24HourMax, 30, kNoDropFrame, {1, 1, 0, 0}},
        {"59.94 drop at a minute", 3600, 5994, tc24HourMax | tcDropFrame, 60, kDropFrame5994, {1, 1, 0, 4}},
        {"25 frames a second", 25 * 3661 + 7, 2500, tc24HourMax, 25, kNoDropFrame, {2, 1, 1, 7}},
        {"23 hours wrap to 0", int64_t(25) * 3600 * 23, 2500, tc24HourMax, 25, kNoDropFrame, {0, 0, 0, 0}},
        {"without the 24-hour wrap", int64_t(25) * 3600 * 23, 2500, 0, 25, kNoDropFrame, {24, 0, 0, 0}},
    };
    for (const TimecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeCodeDef definition{c.flags, c.scale, 100, c.numFrames, 0};
        TimeRecord time{};
        time.value = VlnWide(c.frame * 100);
        time.scale = c.scale;
        const TimeCodeTime t = VlnTimeToTimeCode(time, definition, c.kind);
        EXPECT_EQ(c.expected.hours, t.hours);
        EXPECT_EQ(c.expected.minutes, t.minutes);
        EXPECT_EQ(c.expected.seconds, t.seconds);
        EXPECT_EQ(c.expected.frames, t.frames);
    }
}

TEST(Timecode, TheBoxsPackedWord)
{
    // 23:59:58:29 in the reader's fields.
    const uint32_t word = 9u | 2u << 4 | 8u << 6 | 5u << 10 | 9u << 13 | 5u << 17 | 3u << 20 | 2u << 24;
    const TimeCodeTime t = VlnDecodeTimecode(word | 0xFC000000u, 30);
    EXPECT_EQ(23, t.hours);
    EXPECT_EQ(59, t.minutes);
    EXPECT_EQ(58, t.seconds);
    EXPECT_EQ(29, t.frames);
    // Above 30 a second the digits count frame pairs: every frame of 60 comes back as the input's reader wrote it.
    for (uint64_t frame : {0, 1, 39, 40, 41, 58, 59}) {
        const uint32_t packed = Emulator::MovingInput::timecode(3600 * 60 + frame, 60)[0];
        const TimeCodeTime at60 = VlnDecodeTimecode(packed, 60);
        EXPECT_EQ(frame, at60.frames) << frame;
        EXPECT_EQ(0, at60.seconds) << frame;
        EXPECT_EQ(1, at60.hours) << frame;
    }
}

// The product name gives way so that the whole suffix fits, in 255 characters or in a Str63.
TEST(PascalName, ThePrefixIsCutToFit)
{
    unsigned char name[256];
    VlnCopyPascalName(std::string(300, 'V'), " - 1080i 59.94 YUV 10-bit", name);
    ASSERT_EQ(255, name[0]);
    EXPECT_EQ(" - 1080i 59.94 YUV 10-bit", std::string(reinterpret_cast<char*>(name) + 1 + 230, 25));
    unsigned char shorter[64];
    VlnCopyPascalName(std::string(70, 'V'), " YUV 8-bit", shorter, sizeof shorter);
    ASSERT_EQ(63, shorter[0]);
    EXPECT_EQ(" YUV 8-bit", std::string(reinterpret_cast<char*>(shorter) + 1 + 53, 10));
    VlnCopyPascalName("Velnor HL40", " NTSC", name);
    EXPECT_EQ("Velnor HL40 NTSC", std::string(reinterpret_cast<char*>(name) + 1, name[0]));
}

}  // namespace
