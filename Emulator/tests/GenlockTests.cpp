// The genlock block: reference select, expected standard, lock and loss with the flywheel, events and the
// lock-change interrupt, driven by the signals a test connects.
#include "BoxHost.h"

#include <gtest/gtest.h>

namespace EmulatorTest {
namespace {

using Emulator::VideoInput;

constexpr uint32_t kLocked = 1, kLocking = 2, kNoReference = 4, kInternal = 8, kHolding = 16;
constexpr uint32_t kReferenceChanged = 1u << 28, kGenlockBit = 1u << 16;
constexpr Time kLockTime = 100 * kNanosPerMilli;

class GenlockTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    // What the genlock driver writes for a standard: its code and rate family, then the reference select.
    void program(uint32_t select, uint32_t code, bool wholeRate)
    {
        host.write(Offset::GenlockControl, code << 8 | (wholeRate ? 1 : 0));
        host.write(Offset::GenlockReference, select);
    }
    uint32_t state() { return host.read(Offset::GenlockStatus) & 0x1F; }
    bool lockInterrupt()
    {
        bool raised = host.read(Offset::InterruptStatus) & kGenlockBit;
        host.write(Offset::InterruptAcknowledge, kGenlockBit);
        return raised;
    }
    // Locked to a PAL reference on the genlock input, with `flywheel` written to register 52.
    void lockToPal(uint32_t flywheel)
    {
        host.write(Offset::GenlockFlywheel, flywheel);
        program(1, 17, true);
        box->connectReference(1);
        advance(kLockTime);
        ASSERT_EQ(state(), kLocked);
        lockInterrupt();
    }

    AttachedBox box;
    Host host{*box};
};

TEST_F(GenlockTest, RunsFreeOnTheInternalReference)
{
    box->connectReference(6);
    EXPECT_EQ(host.read(Offset::GenlockStatus), kInternal);
    EXPECT_FALSE(lockInterrupt());
}

struct LockCase {
    uint32_t select;
    std::optional<VideoInput> input;  // none: the genlock input
    int standard;
    uint32_t code;
    bool wholeRate;
};

class GenlockLockTest : public GenlockTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(GenlockLockTest, LocksToTheSelectedSignalAfterTheLockTime)
{
    const LockCase& c = GetParam();
    program(c.select, c.code, c.wholeRate);
    EXPECT_EQ(state(), kNoReference);
    lockInterrupt();
    if (c.input)
        box->connectInput(*c.input, c.standard);
    else
        box->connectReference(c.standard);
    EXPECT_EQ(host.read(Offset::GenlockStatus), kLocking | kReferenceChanged);
    EXPECT_TRUE(lockInterrupt());
    advance(kLockTime - 1);
    EXPECT_EQ(state(), kLocking);
    advance(1);
    EXPECT_EQ(state(), kLocked);
    EXPECT_TRUE(lockInterrupt());
}

INSTANTIATE_TEST_SUITE_P(Sources, GenlockLockTest,
                         ::testing::Values(LockCase{1, std::nullopt, 6, 5, false},
                                           LockCase{2, VideoInput::Sdi, 1, 17, true},
                                           LockCase{3, VideoInput::Hdmi, 4, 6, false},
                                           LockCase{4, VideoInput::Analog, 0, 16, false},
                                           LockCase{1, std::nullopt, 37, 0, true}));

TEST_F(GenlockTest, NeverLocksToAReferenceOfAnotherOrAnUnsupportedStandard)
{
    struct Case {
        int standard;
        uint32_t code;
        bool wholeRate;
    } cases[] = {
        {6, 3, false},   // 1080i 59.94 where 1080i 50 is expected
        {34, 0, true},   // 1080p 23.98 where 1080p 24 is expected
        {20, 8, true},   // 720p 25: the block has no preload for it
        {1, 17, true},   // the right standard, but on the SDI input while the genlock input is selected
    };
    for (const Case& c : cases) {
        program(1, c.code, c.wholeRate);
        box->disconnectReference();
        if (c.code == 17)
            box->connectInput(VideoInput::Sdi, c.standard);
        else
            box->connectReference(c.standard);
        advance(kLockTime);
        EXPECT_EQ(state(), kNoReference) << "standard " << c.standard;
    }
}

TEST_F(GenlockTest, FlywheelBridgesALossShorterThanItsFrames)
{
    lockToPal(0x8000 | 25);  // 25 frames of PAL: one second
    box->disconnectReference();
    EXPECT_EQ(state(), kLocked | kHolding);
    EXPECT_TRUE(lockInterrupt());
    advance(500 * kNanosPerMilli);
    box->connectReference(1);
    EXPECT_EQ(state(), kLocked);
    EXPECT_TRUE(lockInterrupt());
    box->disconnectReference();
    advance(kNanosPerSecond - 1);
    EXPECT_EQ(state(), kLocked | kHolding);
    advance(1);
    EXPECT_EQ(state(), kNoReference);
}

TEST_F(GenlockTest, LossShowsAtOnceWithoutFlywheel)
{
    lockToPal(25);  // frames set, flywheel off
    box->disconnectReference();
    EXPECT_EQ(state(), kNoReference);
    EXPECT_TRUE(lockInterrupt());
}

TEST_F(GenlockTest, ReprogrammingTheStandardLosesTheLock)
{
    lockToPal(0);
    program(1, 5, false);
    EXPECT_EQ(state(), kNoReference);
    program(1, 17, true);
    EXPECT_EQ(state(), kLocking);
}

TEST_F(GenlockTest, AcknowledgeClearsTheEventsAndTheInterruptRaisesTheLine)
{
    host.write(Offset::InterruptEnable, kGenlockBit);
    program(1, 17, true);
    lockInterrupt();
    box.port.raises = 0;
    box->connectReference(1);
    EXPECT_TRUE(box.port.level);
    host.write(Offset::GenlockAcknowledge, 0xFFFFFFFF);
    host.write(Offset::GenlockAcknowledge, 0);
    EXPECT_EQ(host.read(Offset::GenlockStatus), kLocking);
    host.write(Offset::InterruptAcknowledge, kGenlockBit);
    EXPECT_FALSE(box.port.level);
    advance(kLockTime);
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(box.port.raises, 2);
}

TEST_F(GenlockTest, PowerUpGoesBackToTheInternalReferenceWithTheSignalsStillConnected)
{
    lockToPal(0);
    box->setPowered(false);
    box->setPowered(true);
    EXPECT_EQ(host.read(Offset::GenlockStatus), kInternal);
    program(1, 17, true);
    advance(kLockTime);
    EXPECT_EQ(state(), kLocked);
}

// Locked, the board's timing moves to the reference's phase: a tick falls on each of its vertical syncs (the
// counter steps exactly there), the counter is a multiple of the ticks per frame at each frame start, and a
// counter load between two vertical syncs keeps that phase.
TEST_F(GenlockTest, LockedTicksFallOnTheReferencesVerticalSyncs)
{
    constexpr uint32_t kTicksPerField = 4;
    host.write(Offset::TickPeriod, 225654);
    program(1, 16, false);
    // The reference starts between two ticks of the free-running clock.
    advance(1234567);
    box->connectReference(0);
    const Time connected = Machine::Clock::get().now();
    advance(kLockTime + 7 * kNanosPerMilli);
    ASSERT_EQ(state(), kLocked);
    host.write(Offset::TickLoadValue, 120);
    host.write(Offset::TickLoadStrobe, 1);
    const uint32_t loaded = host.read(Offset::TickCounter);
    EXPECT_GE(loaded, 120u);
    EXPECT_LT(loaded, 120u + 2 * kTicksPerField);
    const auto vsyncTime = [&](uint64_t n) { return connected + Time((n * 1001 * kNanosPerSecond + 59999) / 60000); };
    uint64_t n = (Machine::Clock::get().now() - connected) * 60000 / (1001 * kNanosPerSecond) + 1;
    for (const uint64_t last = n + 7; n <= last; ++n) {
        advance(vsyncTime(n) - 1 - Machine::Clock::get().now());
        const uint32_t before = host.read(Offset::TickCounter);
        advance(1);
        const uint32_t counter = host.read(Offset::TickCounter);
        EXPECT_EQ(counter, before + 1) << "vertical sync " << n;
        EXPECT_EQ(counter % (n % 2 == 0 ? 2 * kTicksPerField : kTicksPerField), 0u) << "vertical sync " << n;
    }
}

}  // namespace
}  // namespace EmulatorTest
