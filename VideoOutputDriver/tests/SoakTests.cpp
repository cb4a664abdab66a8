// Playback soak: 1080i 59.94 with SDK audio for HL40_SOAK_SECONDS of machine time (default 120), checking every
// field and audio block, then that nothing leaked.
#include <cstdio>
#include <cstdlib>

#include "PlaybackSession.h"

namespace PlaybackTest {
namespace {

// Unset, the variable gives 120; text that does not begin with a number parses to 0.
uint64_t soakSeconds()
{
    const char* value = getenv("HL40_SOAK_SECONDS");
    return value ? strtoull(value, nullptr, 10) : 120;
}

TEST_F(PlaybackTest, Soak)
{
    IOUserClient* connection = openDriver();
    ASSERT_EQ(setMode(connection, modeIndex(kVideoStandard1080i5994)).result, kIOReturnSuccess);
    // A scalar of 1 means this connection now holds the audio path, without which its audio blocks
    // would be refused.
    ASSERT_EQ(call(connection, kVideoOutputTakeAudioExclusiveAccess, {}, nullptr, 0, 1).scalars[0], 1u);
    const uint64_t seconds = soakSeconds();
    // The session is a temporary, gone when this statement ends, so the queue checks at the end
    // see what it left in the driver.
    const SessionFigures figures = PlaybackSession(*this, connection).run(seconds);
    printf("soak: %llu s of machine time, %llu frames, %llu late or dropped fields, %llu starving reports, "
           "%llu audio blocks, %llu audio gaps, audio start %llu ns from the first field, worst drift %llu ns\n",
           static_cast<unsigned long long>(seconds), static_cast<unsigned long long>(figures.frames),
           static_cast<unsigned long long>(figures.lateOrDropped),
           static_cast<unsigned long long>(figures.starvingReports),
           static_cast<unsigned long long>(figures.audioBlocks), static_cast<unsigned long long>(figures.audioGaps),
           static_cast<unsigned long long>(figures.audioStartOffset),
           static_cast<unsigned long long>(figures.worstDrift));
    EXPECT_EQ(figures.firstProblem, "");
    // Whole frames at 30000/1001 per second: 120 s gives 3596, so 3588 pass. The allowance of 8 is
    // added on the left because subtracting it from an unsigned count would wrap on very short
    // runs.
    EXPECT_GE(figures.frames + 8, seconds * 30000 / 1001);
    EXPECT_EQ(figures.lateOrDropped, 0u);
    EXPECT_EQ(figures.starvingReports, 0u);
    EXPECT_EQ(figures.audioGaps, 0u);
    EXPECT_EQ(figures.audioStartOffset, 0u);
    // One sample period at 48 kHz, 20833 ns after integer division; drift must stay below it.
    EXPECT_LT(figures.worstDrift, Machine::kNanosPerSecond / 48000);
    EXPECT_EQ(queuedFrames(connection), 0u);
    EXPECT_EQ(call(connection, kVideoOutputGetNumberOfQueuedAudioSamplesSDK, {}, nullptr, 0, 1).scalars[0], 0u);
}

}  // namespace
}  // namespace PlaybackTest
