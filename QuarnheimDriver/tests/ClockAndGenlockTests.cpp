// The board clock and the genlock on the emulated box: the published clock of each standard, resynchronisation
// after a change of standard, readers on other threads, lock and loss of the reference, sleep and wake.
#include <atomic>
#include <thread>
#include <vector>

#include <IOKit/IOKernel.h>

#include <DriverHelpers/InterruptHandler.h>

#include "BoardServicesFixture.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_Quarnheim::Genlock;

namespace QuarnheimTest {
namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;

// The published value of a counter at a tick rate of numerator / denominator per second, taken up to the next
// 100-ns unit.
uint64_t publishedAt(uint64_t counter, uint64_t numerator, uint64_t denominator)
{
    return (counter * kUnitsPerSecond * denominator + numerator - 1) / numerator;
}

using ClockTest = BoardServicesTest;

TEST_F(ClockTest, PublishedClockAndTicksPerVerticalSyncOfEachStandard)
{
    struct Case {
        VideoStandardEnum standard;
        uint32_t ticksPerVsync;
        uint64_t rateNumerator;  // ticks per second
        uint64_t rateDenominator;
    };
    const Case cases[] = {
        {kVideoStandardPAL, 4, 200, 1},
        {kVideoStandardNTSC, 4, 240000, 1001},
        {kVideoStandard1080PsF2398, 5, 240000, 1001},
        {kVideoStandard1080p25, 8, 200, 1},
        {kVideoStandard1080p24, 10, 240, 1},
        {kVideoStandard1080p30, 8, 240, 1},
    };
    ClockInterface* clockOfTheBoard = boardClock();
    ASSERT_NE(clockOfTheBoard, nullptr);
    EXPECT_EQ(clockOfTheBoard->getClockScale(), kUnitsPerSecond);
    for (const Case& row : cases) {
        SCOPED_TRACE(::testing::Message() << "standard " << row.standard);
        onWorkLoop([&] { genlock().setOutputVideoStandard(row.standard); });
        sleepMS(100);
        const uint32_t counterBefore = clockOfTheBoard->getHardwareClockValue();
        const uint64_t valueBefore = clockOfTheBoard->getClockValue();
        sleepMS(2000);
        // The tick due now may be between latching its counter and publishing its value.
        const uint64_t value = clockOfTheBoard->getClockValue();
        const uint32_t counter = clockOfTheBoard->getHardwareClockValue();

        EXPECT_EQ(clockOfTheBoard->getHardwareClocksPerVsync(row.standard), row.ticksPerVsync);
        EXPECT_TRUE(value == publishedAt(counter, row.rateNumerator, row.rateDenominator) ||
                    value == publishedAt(counter - 1, row.rateNumerator, row.rateDenominator))
            << value << " published at counter " << counter;
        EXPECT_NEAR(double(counter - counterBefore), 2.0 * row.rateNumerator / row.rateDenominator, 1.0);
        // Within one tick (and the unit the rounding up may add).
        EXPECT_NEAR(double(value - valueBefore), 2.0 * kUnitsPerSecond,
                    double(kUnitsPerSecond) * row.rateDenominator / row.rateNumerator + 1);
        EXPECT_LE(counter, box().tickCounter());
    }
}

// A standard without a tick period publishes 0, while the counter and the tick handlers go on.
TEST_F(ClockTest, StandardWithoutTickPeriodKeepsTicking)
{
    struct TickCounter : InterruptHandler {
        void handlePrimaryInterrupt(const InterruptDispatcher*) override { ++ticks; }
        std::atomic<int> ticks{0};
    } handler;
    ClockInterface* clockOfTheBoard = boardClock();
    ASSERT_NE(clockOfTheBoard, nullptr);
    onWorkLoop([&] { genlock().setOutputVideoStandard(kVideoStandardPAL); });
    clockOfTheBoard->registerInterruptCallback(&handler, kInterruptTypePrimary);
    onWorkLoop([&] { genlock().setOutputVideoStandard(kVideoStandard720p25); });
    sleepMS(100);
    const uint32_t counterBefore = clockOfTheBoard->getHardwareClockValue();
    const int ticksBefore = handler.ticks;
    sleepMS(1000);
    EXPECT_NEAR(double(clockOfTheBoard->getHardwareClockValue() - counterBefore), 200.0, 1.0);
    EXPECT_NEAR(double(handler.ticks - ticksBefore), 200.0, 1.0);
    EXPECT_EQ(clockOfTheBoard->getClockValue(), 0u);
    clockOfTheBoard->unregisterInterruptCallback(&handler, kInterruptTypePrimary);
}

// Three changes 10 ms apart cost one resynchronisation, 40 ms after the last, to the next multiple of 40.
TEST_F(ClockTest, StandardChangesAreResynchronisedOnceAfterTheLast)
{
    onWorkLoop([&] { genlock().setOutputVideoStandard(kVideoStandardPAL); });
    sleepMS(1000);
    const uint32_t loadBefore = counterLoad();
    for (VideoStandardEnum standard : {kVideoStandard1080i50, kVideoStandard720p50, kVideoStandard1080PsF25}) {
        onWorkLoop([&] { genlock().setOutputVideoStandard(standard); });
        sleepMS(10);
    }
    sleepMS(29);
    EXPECT_EQ(counterLoad(), loadBefore) << "resynchronised before 40 ms had passed since the last change";
    const uint32_t latched = boardClock()->getHardwareClockValue();

    sleepMS(2);
    const uint32_t load = counterLoad();
    EXPECT_EQ(load % 40, 0u);
    EXPECT_GT(load, latched);
    EXPECT_LE(load, latched + 41);
    sleepMS(500);
    EXPECT_EQ(counterLoad(), load) << "more than one resynchronisation";
    // The counter went on from the load, on a vertical sync of every standard.
    EXPECT_GE(box().tickCounter(), load + 100);
}

// A torn value would mix the halves of two values as the published clock crosses 2^32 units.
TEST_F(ClockTest, ReadersOnOtherThreadsNeverSeeATornValue)
{
    constexpr uint64_t kTripleDuration = 125000;  // 1080p24: 240 ticks per second
    constexpr uint64_t kCrossingCounter = (uint64_t{1} << 32) * 3 / kTripleDuration;
    onWorkLoop([&] { genlock().setOutputVideoStandard(kVideoStandard1080p24); });
    sleepMS(100);
    // Ten seconds before the crossing.
    box().barWrite32(0, 0x190, uint32_t(kCrossingCounter - 2400));
    box().barWrite32(0, 0x18C, 1);

    ClockInterface* clockOfTheBoard = boardClock();
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> bad{0};
    std::atomic<uint64_t> highest{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            uint64_t previous = 0;
            while (!stop.load()) {
                const uint64_t value = clockOfTheBoard->getClockValue();
                const uint64_t counter = value * 3 / kTripleDuration;
                const bool whole = (kTripleDuration * counter + 2) / 3 == value ||
                                   (kTripleDuration * (counter + 1) + 2) / 3 == value;
                if (!whole || value < previous) {
                    bad.fetch_add(1);
                }
                previous = value;
                reads.fetch_add(1);
                if (value > highest.load()) {
                    highest.store(value);
                }
            }
        });
    }
    sleepMS(20000);
    // The readers are not machine threads: on a loaded computer they may not have run since the crossing.
    while (highest.load() <= (uint64_t{1} << 32)) {
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_GT(highest.load(), uint64_t{1} << 32);
}

TEST_F(ClockTest, WakeGoesOnFromTheCounterBeforeSleep)
{
    onWorkLoop([&] { genlock().setOutputVideoStandard(kVideoStandardPAL); });
    sleepMS(3000);
    const uint64_t valueBeforeSleep = boardClock()->getClockValue();
    const uint32_t counterBeforeSleep = boardClock()->getHardwareClockValue();
    IOKernel::setSystemPower(false);
    box().setPowered(false);
    sleepMS(1000);
    box().setPowered(true);
    IOKernel::setSystemPower(true);
    sleepMS(20);
    EXPECT_GE(boardClock()->getClockValue(), valueBeforeSleep);
    // The wake rereads the EEPROM, which takes its time; 40 ms after the wake the counter was resynchronised.
    sleepMS(300);
    EXPECT_EQ(counterLoad() % 40, 0u);
    EXPECT_GT(counterLoad(), counterBeforeSleep);
    EXPECT_GE(boardClock()->getHardwareClockValue(), counterLoad());
    EXPECT_GT(boardClock()->getClockValue(), valueBeforeSleep);
}

class GenlockTest : public BoardServicesTest {
protected:
    uint32_t status() { return genlock().getGenlockStatus(); }
    // Selector 1 of the hardware-information service, as the preference pane polls it.
    uint64_t statusSeenByUserSpace()
    {
        IOUserClient* connection = open(findService("com_velnor_kdt_HL40HardwareInformationDevice"));
        Hl40Testing::CallResult reply = call(connection, 1, {}, nullptr, 0, 1);
        close(connection);
        return reply.result == kIOReturnSuccess && !reply.scalars.empty() ? reply.scalars[0] : 0xBAD;
    }
};

// Losing the reference is bridged by the flywheel for the unlocked time; the loss after it resynchronises the
// clock once, and so does the next lock.
TEST_F(GenlockTest, LockAndLossOfTheExternalReference)
{
    onWorkLoop([&] { genlock().setGenlockSource(kGenlockSourceExternal); });
    sleepMS(100);
    EXPECT_EQ(status(), 0u);  // no reference
    const uint32_t beforeLock = counterLoad();

    box().connectReference(kVideoStandard1080i5994);
    sleepMS(50);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(counterLoad(), beforeLock);
    sleepMS(100);
    EXPECT_EQ(status(), Genlock::kStatusLocked);
    EXPECT_EQ(statusSeenByUserSpace(), 1u);
    const uint32_t atLock = counterLoad();
    EXPECT_GT(atLock, beforeLock);
    EXPECT_EQ(atLock % 40, 0u);

    box().disconnectReference();
    sleepMS(5000);
    EXPECT_EQ(status(), Genlock::kStatusLocked) << "the flywheel holds the lock";
    EXPECT_EQ(counterLoad(), atLock);
    sleepMS(2500);  // 209 frames of 1080i59.94 have passed
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(statusSeenByUserSpace(), 0u);
    const uint32_t atLoss = counterLoad();
    EXPECT_GT(atLoss, atLock);
    sleepMS(1000);
    EXPECT_EQ(counterLoad(), atLoss) << "a loss is handled once";

    box().connectReference(kVideoStandard1080i5994);
    sleepMS(200);
    EXPECT_EQ(status(), Genlock::kStatusLocked);
    EXPECT_GT(counterLoad(), atLoss);
}

// A reference back within the flywheel's time locks again at once, and the clock follows its phase.
TEST_F(GenlockTest, ReferenceBackWhileHeldResynchronisesAtTheLock)
{
    onWorkLoop([&] { genlock().setGenlockSource(kGenlockSourceExternal); });
    box().connectReference(kVideoStandard1080i5994);
    sleepMS(300);
    ASSERT_EQ(status(), Genlock::kStatusLocked);
    const uint32_t atLock = counterLoad();

    box().disconnectReference();
    sleepMS(1000);
    EXPECT_EQ(counterLoad(), atLock);
    box().connectReference(kVideoStandard1080i5994);
    sleepMS(10);
    EXPECT_EQ(status(), Genlock::kStatusLocked);
    EXPECT_GT(counterLoad(), atLock);
}

// Following the video input: the reference select names the input, and the clock runs at the input's standard.
TEST_F(GenlockTest, LockToTheVideoInput)
{
    onWorkLoop([&] {
        genlock().setInputVideoStandard(kVideoStandardPAL);
        genlock().setVideoInputSource(kVideoInputSourceSDI);
        genlock().setGenlockSource(kGenlockSourceVideoInput);
    });
    EXPECT_EQ(box().peekRegister(54), 2u);
    box().connectInput(Emulator::VideoInput::Sdi, kVideoStandardPAL);
    sleepMS(300);
    EXPECT_EQ(status(), Genlock::kStatusLocked);
    EXPECT_EQ(boardClock()->getHardwareClocksPerVsync(kVideoStandardPAL), 4u);
    EXPECT_EQ(box().peekRegister(44), 270432u);
}

}  // namespace
}  // namespace QuarnheimTest
