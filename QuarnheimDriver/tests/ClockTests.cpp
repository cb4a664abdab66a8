// The board clock on a register window of the test's making: what a tick publishes, how the counter is
// resynchronised, and what a change of standard or a power-up programs.
#include <gmock/gmock.h>

#include <ChipLibrary/DravoRegisters.h>
#include <DriverHelpers/InterruptHandler.h>

#include "Clock.h"
#include "FakeRegisterWindow.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::InterruptDispatcher;
using com_velnor_kdt_DriverHelpers::InterruptHandler;
using com_velnor_kdt_DriverHelpers::VideoStandardEnum;
using com_velnor_kdt_Quarnheim::Clock;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace QuarnheimTest {
namespace {

class ClockTest : public FakeRegisterTest {
protected:
    // Without a timer, so that every resynchronisation happens at once.
    void initClock(VideoStandardEnum standard)
    {
        m_clock.init(&m_dravo, nullptr);
        m_clock.setClockVideoStandard(standard);
        m_window.takeWrites();
    }
    void tick(uint32_t counter)
    {
        m_window.setRegister(kDravoClockTickCounter, counter);
        m_clock.dispatchPrimaryInterrupt();
    }

    Clock m_clock;
};

TEST_F(ClockTest, InitLoadsTheCounterWithZero)
{
    m_clock.init(&m_dravo, nullptr);
    EXPECT_THAT(m_window.takeWrites(),
                ElementsAre(Pair(kDravoClockCounterLoadValue, 0u), Pair(kDravoClockCounterLoadStrobe, 1u)));
    EXPECT_EQ(m_clock.getClockValue(), 0u);
    EXPECT_EQ(m_clock.getHardwareClockValue(), 0u);
}

struct TickCase {
    VideoStandardEnum standard;
    uint32_t counter;
    uint64_t published;
};

TEST_F(ClockTest, TickPublishesTheCounterInHundredsOfNanoseconds)
{
    const TickCase cases[] = {
        {com_velnor_kdt_DriverHelpers::kVideoStandardPAL, 1000, 50000000},  // 5 s at 200 Hz
        {com_velnor_kdt_DriverHelpers::kVideoStandardNTSC, 1, 41709},       // 41708.33 taken up
        {com_velnor_kdt_DriverHelpers::kVideoStandardNTSC, 3, 125125},
        {com_velnor_kdt_DriverHelpers::kVideoStandard1080p24, 240, 10000000},  // 1 s at 240 Hz
        {com_velnor_kdt_DriverHelpers::kVideoStandard720p25, 1000, 0},         // no output clock
    };
    for (const TickCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << "standard " << row.standard << " counter " << row.counter);
        initClock(row.standard);
        tick(row.counter);
        EXPECT_EQ(m_clock.getClockValue(), row.published);
        EXPECT_EQ(m_clock.getHardwareClockValue(), row.counter);
    }
}

// The handlers registered on the clock see the time of the tick they are called for.
TEST_F(ClockTest, PrimaryHandlersRunAfterTheValueIsPublished)
{
    struct Recorder : InterruptHandler {
        void handlePrimaryInterrupt(const InterruptDispatcher* source) override
        {
            seen.push_back(static_cast<const Clock*>(source)->getClockValue());
        }
        std::vector<uint64_t> seen;
    } recorder;
    initClock(com_velnor_kdt_DriverHelpers::kVideoStandardPAL);
    m_clock.registerInterruptCallback(&recorder, com_velnor_kdt_DriverHelpers::kInterruptTypePrimary);
    tick(200);
    tick(400);
    m_clock.unregisterInterruptCallback(&recorder, com_velnor_kdt_DriverHelpers::kInterruptTypePrimary);
    EXPECT_THAT(recorder.seen, ElementsAre(10000000u, 20000000u));
}

TEST_F(ClockTest, ResynchronisationLoadsTheNextMultipleOfForty)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 40}, {79, 80}, {80, 120}, {1234567, 1234600}};
    for (const auto& [counter, loaded] : cases) {
        SCOPED_TRACE(counter);
        initClock(com_velnor_kdt_DriverHelpers::kVideoStandardPAL);
        tick(counter);
        m_clock.resynchClock();
        EXPECT_THAT(m_window.takeWrites(),
                    ElementsAre(Pair(kDravoClockCounterLoadValue, loaded), Pair(kDravoClockCounterLoadStrobe, 1u)));
    }
}

// Without a timer the change resynchronises at once and restarts the secondary read engine.
TEST_F(ClockTest, StandardChangeProgramsTheTickPeriodAndResynchronises)
{
    initClock(com_velnor_kdt_DriverHelpers::kVideoStandardPAL);
    tick(85);
    m_dravo.write(kDravoSecondaryReadControl, 0xA0000123);
    m_dravo.write(kDravoSecondaryReadEnable, 0x1F0);
    m_window.takeWrites();

    m_clock.setClockVideoStandard(com_velnor_kdt_DriverHelpers::kVideoStandard1080p24);
    EXPECT_THAT(m_window.takeWrites(),
                ElementsAre(Pair(kDravoClockTickPeriod, 310750u), Pair(kDravoClockCounterLoadValue, 120u),
                            Pair(kDravoClockCounterLoadStrobe, 1u), Pair(kDravoSecondaryReadControl, 0x00000123u),
                            Pair(kDravoSecondaryReadEnable, 0x1F0u), Pair(kDravoSecondaryReadEnable, 0x1F1u)));
    // The counter goes on: the next tick publishes it at the new duration.
    tick(120);
    EXPECT_EQ(m_clock.getClockValue(), 5000000u);
}

TEST_F(ClockTest, PowerUpReloadsTheLastCounter)
{
    initClock(com_velnor_kdt_DriverHelpers::kVideoStandardPAL);
    tick(1001);
    m_clock.setPowerStateOn();
    const auto writes = m_window.takeWrites();
    ASSERT_GE(writes.size(), 4u);
    EXPECT_THAT(std::vector(writes.begin(), writes.begin() + 4),
                ElementsAre(Pair(kDravoClockCounterLoadValue, 1001u), Pair(kDravoClockCounterLoadStrobe, 1u),
                            Pair(kDravoClockCounterLoadValue, 1040u), Pair(kDravoClockCounterLoadStrobe, 1u)));
}

TEST_F(ClockTest, ScaleAndTicksPerVerticalSync)
{
    m_clock.init(&m_dravo, nullptr);
    EXPECT_EQ(m_clock.getClockScale(), 10000000u);
    const std::pair<VideoStandardEnum, uint32_t> cases[] = {
        {com_velnor_kdt_DriverHelpers::kVideoStandardNTSC, 4},
        {com_velnor_kdt_DriverHelpers::kVideoStandard1080PsF2398, 5},
        {com_velnor_kdt_DriverHelpers::kVideoStandard1080p25, 8},
        {com_velnor_kdt_DriverHelpers::kVideoStandard1080p24, 10},
        // An output that is off has no standard: the last row answers, never a division by zero.
        {com_velnor_kdt_DriverHelpers::kVideoStandardNone, 8},
    };
    for (const auto& [standard, ticks] : cases) {
        EXPECT_EQ(m_clock.getHardwareClocksPerVsync(standard), ticks) << "standard " << standard;
    }
}

}  // namespace
}  // namespace QuarnheimTest
