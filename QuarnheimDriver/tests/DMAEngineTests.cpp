// The video and audio DMA engines as the box sees them: the words each command leaves in its registers.
#include <gtest/gtest.h>

#include "AudioReadDMA.h"
#include "AudioWriteDMA.h"
#include "BoardFixture.h"
#include "MainVideoReadDMA.h"
#include "SecondaryVideoReadDMA.h"
#include "VideoWriteDMA.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_DriverHelpers;

namespace QuarnheimTest {
namespace {

// Bit layout of the video control registers: start is bit 31, field select bit 30, repeat bit 29,
// the still code bits 27-28, the sequence code bits 24-25 and the format bits 20-23. The masks do
// not overlap, so an expected register value can be built by OR-ing them.
constexpr uint32_t kStart = 0x80000000;
constexpr uint32_t kRepeat = 0x20000000;
constexpr uint32_t kFieldSelect = 0x40000000;
constexpr uint32_t kStillBits = 0x18000000;
constexpr uint32_t kSequenceBits = 0x03000000;
constexpr uint32_t kFormatBits = 0x00F00000;

// Places a line-mode code in bits 24-25, so 2 gives 0x02000000. Nothing is masked: a code above 3
// would spill out of kSequenceBits.
uint32_t sequence(uint32_t code)
{
    return code << 24;
}

// Family in bits 20-22 and the 10-bit flag, as each engine programs formats 0 to 3.
uint32_t format(uint32_t value)
{
    // The quotient picks the family and the remainder the 10-bit flag: 2 gives 0x00100000, and 3
    // gives 0x00100000 | 0x00800000 = 0x00900000.
    return (value / 2) << 20 | (value % 2 ? 0x00800000 : 0);
}

// Runs the write engine against the simulated box. Register 167 takes the address, 168 is the
// control word, and 169 shares the pitch (bits 16-26) with the enable flag (bit 0).
class VideoWriteDMATest : public BoardTest {
protected:
    void SetUp() override { m_engine.init(&m_dravo); }
    uint32_t control() { return box().peekRegister(168); }

    VideoWriteDMA m_engine;
};

// Whatever an earlier session left in the control register (another format, a transfer started), init puts the
// engine back on format 2 with nothing started.
TEST_F(VideoWriteDMATest, StartsOnFormatTwoWithoutStarting)
{
    for (VideoFormatEnum left : {kVideoFormatYUV8BitA, kVideoFormatYUV10BitA, kVideoFormatYUV10BitB}) {
        SCOPED_TRACE(left);
        ASSERT_TRUE(m_engine.setVideoFormat(left));
        m_engine.sendWriteCommand(0x2000, kVideoDMALineModeProgressive, 960);
        // Shows that the register really holds the started state and the other format before init
        // runs again. Without this, the check after init could pass on a register that was never
        // disturbed.
        ASSERT_EQ(control() & (kStart | kFormatBits), kStart | format(left));
        m_engine.init(&m_dravo);
        EXPECT_EQ(control() & (kStart | kFormatBits), format(2));
    }
}

// The pitch argument counts only for the two field modes. The progressive command passes 100, yet
// 960 stays in register 169 until the next field command replaces it with 1200.
TEST_F(VideoWriteDMATest, ProgressiveCommandKeepsThePitch)
{
    m_engine.sendWriteCommand(0x2000, kVideoDMALineModeStandardFieldFirst, 960);
    EXPECT_EQ(box().peekRegister(169) & 0x07FF0000, 960u << 16);
    EXPECT_EQ(control() & (kStart | kSequenceBits), kStart | sequence(0));

    m_engine.sendWriteCommand(0x1000, kVideoDMALineModeProgressive, 100);
    EXPECT_EQ(box().peekRegister(167), 0x1000u);
    EXPECT_EQ(box().peekRegister(169) & 0x07FF0000, 960u << 16);
    // The whole word is compared here, so no bit beyond start, sequence and format may be set.
    EXPECT_EQ(control(), kStart | sequence(2) | format(2));

    m_engine.sendWriteCommand(0x3000, kVideoDMALineModeOtherFieldFirst, 1200);
    EXPECT_EQ(box().peekRegister(169) & 0x07FF0000, 1200u << 16);
    EXPECT_EQ(control() & kSequenceBits, sequence(1));
}

// 0x1040 is 64 bytes past a 128-byte boundary. The command must be refused before any register
// write, which leaves the address at 0 and the control word as init left it.
TEST_F(VideoWriteDMATest, MisalignedCommandIsLoggedAndDropped)
{
    m_engine.sendWriteCommand(0x1040, kVideoDMALineModeProgressive, 0);
    EXPECT_TRUE(m_log.contains("VideoWriteDMA::sendWriteCommand - 00001040 is not 128-byte aligned!"));
    EXPECT_EQ(box().peekRegister(167), 0u);
    EXPECT_EQ(control(), format(2));
}

TEST_F(VideoWriteDMATest, FormatChangeStopsTheEngineAndRgbIsRefused)
{
    m_engine.sendWriteCommand(0x1000, kVideoDMALineModeProgressive, 0);
    EXPECT_TRUE(m_engine.setVideoFormat(kVideoFormatYUV10BitB));
    // Changing the format clears the start bit but keeps the sequence code of the last command:
    // 0x02000000 | 0x00900000 = 0x02900000.
    EXPECT_EQ(control(), sequence(2) | format(3));

    EXPECT_FALSE(m_engine.setVideoFormat(kVideoFormatRGB));
    EXPECT_TRUE(m_log.contains("VideoWriteDMA::setVideoFormat - Format 4 is not supported"));
    EXPECT_FALSE(m_engine.setVideoFormat(static_cast<VideoFormatEnum>(6)));
    // Neither refused format may touch the register, so format 3 is still in place.
    EXPECT_EQ(control(), sequence(2) | format(3));
    EXPECT_TRUE(m_engine.isVideoFormatSupported(kVideoFormatYUV8BitA));
    EXPECT_FALSE(m_engine.isVideoFormatSupported(kVideoFormatRGB));
}

TEST_F(VideoWriteDMATest, EnableKeepsThePitchAndFieldIndicatorIsLatched)
{
    m_engine.sendWriteCommand(0x2000, kVideoDMALineModeStandardFieldFirst, 480);
    m_engine.enable(true);
    // Comparing the full register proves that enable changes bit 0 around the stored pitch: 480 <<
    // 16 is 0x01E00000, and enabling makes it 0x01E00001.
    EXPECT_EQ(box().peekRegister(169), (480u << 16) | 1);
    m_engine.enable(false);
    EXPECT_EQ(box().peekRegister(169), 480u << 16);

    m_engine.setVideoFieldIndicator(1);
    EXPECT_EQ(m_engine.getVideoFieldIndicator(), 1u);
}

// Both read engines behave alike but for their registers and their one-shot read.
struct ReadEngineCase {
    // Used as the suffix of the generated test names, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    int address, control, enable, colour1, colour2;
    const char* misalignedLine;
};

// The secondary engine's registers each lie 5 below the main engine's. The values follow the field
// order of the struct, not the register order: address, control, enable, then the two colours.
const ReadEngineCase kReadEngines[] = {
    {"Main", 159, 161, 162, 160, 163, "MainVideoReadDMA::sendReadCommand - 00000040 is not 128-byte aligned!"},
    {"Secondary", 154, 156, 157, 155, 158,
     "SecondaryVideoReadDMA::sendReadCommand - 00000040 is not 128-byte aligned!"},
};

class VideoReadDMATest : public BoardTest, public ::testing::WithParamInterface<ReadEngineCase> {
protected:
    void SetUp() override { engine().init(&m_dravo); }
    VideoReadDMA& engine()
    {
        // The control register number tells which engine the current parameter means. The cast
        // gives both branches a common base type; two unrelated derived classes would not compile
        // in one conditional.
        return GetParam().control == 161 ? static_cast<VideoReadDMA&>(m_main) : m_secondary;
    }
    uint32_t reg(int number) { return box().peekRegister(number); }
    // The colour registers' writable bits: the values and their force bits.
    uint32_t colour1() { return reg(GetParam().colour1) & 0x83FF83FF; }
    uint32_t colour2() { return reg(GetParam().colour2) & 0x83FF; }

    MainVideoReadDMA m_main;
    SecondaryVideoReadDMA m_secondary;
};

// Black is 0x200 in both halves of the first colour register and 0x40 in the second. The force
// bits 15 and 31 are still clear, so the colour is ready but not applied.
TEST_P(VideoReadDMATest, StartsWithBlackAsTheForcedColourOnFormatTwo)
{
    EXPECT_EQ(colour1(), 0x02000200u);
    EXPECT_EQ(colour2(), 0x40u);
    EXPECT_EQ(reg(GetParam().control), format(2));
}

TEST_P(VideoReadDMATest, OnlyStillModeThreePlaysOnce)
{
    // Indexed by still mode. Modes 1 and 3 share code 0, so only the repeat bit tells them apart;
    // mode 2 gives 2 << 27 = 0x10000000.
    const uint32_t stillCodes[] = {1, 0, 2, 0};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        engine().setStillMode(static_cast<VideoOutputStillModeEnum>(mode));
        // From the second pass on, the engine is still started from the pass before, so this also
        // checks that setting a still mode stops it.
        EXPECT_EQ(reg(GetParam().control) & (kStart | kRepeat), 0u) << mode;
        engine().sendReadCommand(0x1000, kVideoDMALineModeProgressive);
        const uint32_t control = reg(GetParam().control);
        EXPECT_EQ(control & kStillBits, stillCodes[mode] << 27) << mode;
        EXPECT_EQ(control & kRepeat, mode == 3 ? 0 : kRepeat) << mode;
        EXPECT_EQ(control & (kStart | kSequenceBits), kStart | sequence(2)) << mode;
    }
    EXPECT_EQ(reg(GetParam().address), 0x1000u);
}

TEST_P(VideoReadDMATest, LineModesBeyondTwoPlayLikeZero)
{
    // These values would leave other codes if shifted in unchecked: 5 << 24 is 0x05000000, which
    // reads as sequence 1 and also sets bit 26.
    for (uint32_t mode : {3u, 5u, 9u}) {
        engine().sendReadCommand(0x1000, static_cast<VideoDMALineModeEnum>(mode));
        EXPECT_EQ(reg(GetParam().control) & kSequenceBits, sequence(0)) << mode;
    }
    engine().sendReadCommand(0x1000, kVideoDMALineModeOtherFieldFirst);
    EXPECT_EQ(reg(GetParam().control) & kSequenceBits, sequence(1));
}

TEST_P(VideoReadDMATest, FormatChangeStopsTheEngineAndRgbChangesNothing)
{
    engine().sendReadCommand(0x1000, kVideoDMALineModeProgressive);
    EXPECT_TRUE(engine().setVideoFormat(kVideoFormatYUV10BitA));
    EXPECT_EQ(reg(GetParam().control) & (kStart | kRepeat | kFormatBits), format(1));

    const uint32_t before = reg(GetParam().control);
    EXPECT_FALSE(engine().setVideoFormat(kVideoFormatRGB));
    EXPECT_EQ(reg(GetParam().control), before);
    // Unlike the write engine, the read engines refuse a format without logging it; the return
    // value is the only sign.
    EXPECT_EQ(m_log.count("VideoReadDMA"), 0u);
}

TEST_P(VideoReadDMATest, StillModeAndFormatTogether)
{
    engine().setStillModeAndVideoFormat(kVideoOutputStillModePlayOnce, kVideoFormatYUV10BitB);
    // Play-once uses still code 0 and no repeat, so the stopped engine's whole control word is
    // just the format, 0x00900000.
    EXPECT_EQ(reg(GetParam().control), format(3));
    engine().sendReadCommand(0x1000, kVideoDMALineModeProgressive);
    EXPECT_EQ(reg(GetParam().control) & kRepeat, 0u);

    // An unsupported format still changes the still mode.
    engine().setStillModeAndVideoFormat(kVideoOutputStillMode2, kVideoFormatRGB);
    EXPECT_EQ(reg(GetParam().control) & (kStillBits | kFormatBits), (2u << 27) | format(3));
    engine().sendReadCommand(0x1000, kVideoDMALineModeProgressive);
    EXPECT_EQ(reg(GetParam().control) & kRepeat, kRepeat);
}

TEST_P(VideoReadDMATest, ForcedColourComesAndGoesKeepingBlack)
{
    engine().forceDmaColor(true);
    // Forcing sets bits 15 and 31 here and bit 15 in the second register, on top of the black
    // values. Clearing them must bring back exactly the values from init.
    EXPECT_EQ(colour1(), 0x82008200u);
    EXPECT_EQ(colour2(), 0x8040u);
    engine().forceDmaColor(false);
    EXPECT_EQ(colour1(), 0x02000200u);
    EXPECT_EQ(colour2(), 0x40u);
}

TEST_P(VideoReadDMATest, MisalignedReadIsLoggedAndDropped)
{
    engine().sendReadCommand(0x40, kVideoDMALineModeProgressive);
    EXPECT_TRUE(m_log.contains(GetParam().misalignedLine));
    EXPECT_EQ(reg(GetParam().address), 0u);
    EXPECT_EQ(reg(GetParam().control) & kStart, 0u);
}

TEST_P(VideoReadDMATest, EnableTouchesOnlyBitZero)
{
    engine().enable(true);
    EXPECT_EQ(reg(GetParam().enable) & 1, 1u);
    engine().enable(false);
    EXPECT_EQ(reg(GetParam().enable) & 1, 0u);
}

INSTANTIATE_TEST_SUITE_P(Engines, VideoReadDMATest, ::testing::ValuesIn(kReadEngines),
                         [](const auto& info) { return std::string(info.param.name); });

// The main engine ignores the asynchronous command and leaves its registers alone, while the
// secondary engine carries it out.
TEST_F(BoardTest, OnlyTheSecondaryEngineReadsOnce)
{
    MainVideoReadDMA main;
    SecondaryVideoReadDMA secondary;
    main.init(&m_dravo);
    secondary.init(&m_dravo);
    const uint32_t mainControl = box().peekRegister(161);
    main.sendAsynchReadCommand(0x2000, kVideoFormatYUV10BitB, kVideoDMALineModeOtherFieldFirst, kVideoFieldSecond);
    EXPECT_EQ(box().peekRegister(159), 0u);
    EXPECT_EQ(box().peekRegister(161), mainControl);

    secondary.setStillMode(kVideoOutputStillMode2);
    secondary.sendReadCommand(0x1000, kVideoDMALineModeProgressive);
    secondary.sendAsynchReadCommand(0x2000, kVideoFormatYUV10BitB, kVideoDMALineModeOtherFieldFirst,
                                    kVideoFieldSecond);
    EXPECT_EQ(box().peekRegister(154), 0x2000u);
    // The one-shot read brings its own format, line mode and field, but keeps still code 2 from
    // setStillMode. Repeat, set by the ordinary command before it, must be gone: the sum is
    // 0xD1900000.
    EXPECT_EQ(box().peekRegister(156), kStart | kFieldSelect | (2u << 27) | sequence(1) | format(3));

    secondary.sendAsynchReadCommand(0x2040, kVideoFormatYUV8BitA, kVideoDMALineModeProgressive, kVideoFieldFirst);
    EXPECT_TRUE(
        m_log.contains("SecondaryVideoReadDMA::sendAsynchReadCommand - 00002040 is not 128-byte aligned!"));
    // The address is still that of the last accepted command.
    EXPECT_EQ(box().peekRegister(154), 0x2000u);
}

TEST_F(BoardTest, AudioReadCommandsKeepTheEnableState)
{
    AudioReadDMA engine;
    engine.init(&m_dravo);
    // The first playback buffer with a length whose low 16 bits are 0: start, synchronous and bit 28 set, the
    // engine still disabled (bit 27).
    engine.sendReadCommand(66009600, 0x10000, true);
    EXPECT_EQ(box().peekRegister(6), 66009600u);
    EXPECT_EQ(box().peekRegister(7) & 0xF800FFFF, 0xD0000000u);

    engine.enable(true);
    // Enabling drops the start and synchronous bits (31 and 30) of the last command, keeps bit 28,
    // and sets bits 27, 22, 21 and 13.
    EXPECT_EQ(box().peekRegister(7), 0x18602000u);
    engine.sendReadCommand(66009600 + 0x8000, 0x1800, false);
    // The low bits now carry the length 0x1800 in place of bit 13. Bit 30 stays clear because the
    // command is not synchronous, while bits 27 and 28 persist.
    EXPECT_EQ(box().peekRegister(7), 0x98601800u);

    // Disabling keeps bit 28, clears start and bit 27, and sets bits 21, 22 and 13.
    engine.enable(false);
    EXPECT_EQ(box().peekRegister(7), 0x10602000u);
}

// The capture control word matches the playback one except for bit 28, which stays clear: enabling
// gives 0x08602000 where playback shows 0x18602000. A synchronous command adds bit 30, turning
// 0x88601800 into 0xC8601800.
TEST_F(BoardTest, AudioWriteCommandsLeaveBit28Alone)
{
    AudioWriteDMA engine;
    engine.init(&m_dravo);
    engine.enable(true);
    EXPECT_EQ(box().peekRegister(41), 0x08602000u);
    engine.sendWriteCommand(66730496, 0x1800, false);
    EXPECT_EQ(box().peekRegister(40), 66730496u);
    EXPECT_EQ(box().peekRegister(41), 0x88601800u);
    engine.sendWriteCommand(66730496, 0x1800, true);
    EXPECT_EQ(box().peekRegister(41), 0xC8601800u);
}

// A caller must be able to tell a time stamp from the all ones of a board that went away.
TEST_F(BoardTest, AudioTimeStampReportsTheReadResult)
{
    AudioWriteDMA engine;
    engine.init(&m_dravo);
    // Starting from all ones means a successful call has to store the register's value for the
    // comparison with register 38 to hold.
    uint32_t stamp = 0xFFFFFFFF;
    EXPECT_TRUE(engine.getTimeStamp(&stamp));
    EXPECT_EQ(stamp, box().peekRegister(38));
    box().setFaults({.removed = true});
    EXPECT_FALSE(engine.getTimeStamp(&stamp));
    // The output reads all ones after a failed read, so callers must check the return value before
    // using the stamp.
    EXPECT_EQ(stamp, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace QuarnheimTest
