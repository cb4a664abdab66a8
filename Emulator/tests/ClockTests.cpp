// The board clock: tick rates from the tick period and the rate family, exact counting over hours, counter load,
// and status bit 28 raising the line at every tick.
#include "BoxHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace EmulatorTest {
namespace {

constexpr uint32_t kTickBit = 1u << 28;

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { useVirtualTime(); }

    void program(uint32_t period, bool wholeRate)
    {
        host.write(Offset::GenlockControl, wholeRate ? 1 : 0);
        host.write(Offset::TickPeriod, period);
    }
    void load(uint32_t value)
    {
        host.write(Offset::TickLoadValue, value);
        host.write(Offset::TickLoadStrobe, 1);
    }
    uint32_t counter() { return host.read(Offset::TickCounter); }

    LogCapture log;
    AttachedBox box;
    Host host{*box};
};

struct RateCase {
    uint32_t period;
    bool wholeRate;
    Time interval;
    uint32_t ticks;
};

class TickRateTest : public ClockTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TickRateTest, CountsTicksAtTheSelectedRate)
{
    const RateCase& c = GetParam();
    program(c.period, c.wholeRate);
    load(0);
    advance(c.interval);
    EXPECT_EQ(counter(), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Rates, TickRateTest,
                         ::testing::Values(RateCase{270432, true, kNanosPerSecond, 200},
                                           RateCase{372570, false, kNanosPerSecond, 200},
                                           RateCase{310750, true, kNanosPerSecond, 240},
                                           RateCase{310475, true, kNanosPerSecond, 240},
                                           RateCase{310475, false, 1001 * kNanosPerSecond, 240000},
                                           RateCase{225654, false, 1001 * kNanosPerSecond, 240000},
                                           RateCase{310750, false, kNanosPerSecond, 239},
                                           RateCase{0, true, kNanosPerSecond, 0}));  // no rate since power-up

TEST_F(ClockTest, DoesNotDriftOverTenHours)
{
    program(225654, false);
    load(0);
    advance(36036 * kNanosPerSecond);  // ten hours and 36 s: exactly 8,640,000 ticks at 240000/1001 Hz
    EXPECT_EQ(counter(), 8640000u);
    advance(1);
    EXPECT_EQ(counter(), 8640000u);
}

TEST_F(ClockTest, LoadSetsTheCounterAndARateChangeKeepsIt)
{
    program(270432, true);
    load(1000);
    EXPECT_EQ(counter(), 1000u);
    advance(kNanosPerSecond);
    EXPECT_EQ(counter(), 1200u);
    program(310750, true);
    advance(kNanosPerSecond);
    EXPECT_EQ(counter(), 1440u);
    EXPECT_EQ(box->peekRegister(110), 0u);  // the load strobe clears itself
}

TEST_F(ClockTest, CounterWrapsAt32Bits)
{
    program(270432, true);
    load(0xFFFFFFFE);
    advance(15 * kNanosPerMilli);
    EXPECT_EQ(counter(), 1u);
}

// The standards without a tick period program 0: the counter goes on at the rate in force, and so does an
// unknown period (with a log line), whatever the rate family says meanwhile.
TEST_F(ClockTest, PeriodWithoutARateKeepsTheRateInForce)
{
    program(270432, true);
    load(0);
    advance(kNanosPerSecond);
    program(0, true);
    advance(kNanosPerSecond);
    EXPECT_EQ(counter(), 400u);
    program(123456, false);
    advance(kNanosPerSecond);
    EXPECT_EQ(counter(), 600u);
    EXPECT_TRUE(log.contains("tick period 123456 is not one the clock knows: the clock keeps its rate"));
    program(310750, true);
    advance(kNanosPerSecond);
    EXPECT_EQ(counter(), 840u);
}

TEST_F(ClockTest, StatusBit28LatchesATickUntilAcknowledged)
{
    program(270432, true);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    advance(5 * kNanosPerMilli);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kTickBit);
    advance(12 * kNanosPerMilli);
    host.write(Offset::InterruptAcknowledge, kTickBit);
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    advance(2 * kNanosPerMilli);  // 19 ms: still before the fourth tick
    EXPECT_EQ(host.read(Offset::InterruptStatus), 0u);
    advance(kNanosPerMilli);
    EXPECT_EQ(host.read(Offset::InterruptStatus), kTickBit);
}

// A thread that spun ahead of the machine's time raises the line for a tick due at its time; the filter, on a
// thread still at the machine's time, must find that tick in the status and take the line down by acknowledging.
TEST_F(ClockTest, TickRaisedByAThreadAheadIsSeenByTheThreadBehind)
{
    program(270432, true);
    load(0);
    host.write(Offset::InterruptEnable, kTickBit);
    std::thread ahead([&] {
        Machine::spinFor(6 * kNanosPerMilli);
        host.read(Offset::TickCounter);
    });
    ahead.join();
    ASSERT_TRUE(box.port.level);
    const uint32_t status = host.read(Offset::InterruptStatus);
    EXPECT_EQ(status, kTickBit);
    host.write(Offset::InterruptAcknowledge, status);
    EXPECT_FALSE(box.port.level);
}

TEST_F(ClockTest, EveryTickRaisesTheLineWhenEnabled)
{
    std::vector<uint32_t> counters;
    box.port.onLevel = [&](bool raised) {
        if (!raised)
            return;
        counters.push_back(host.read(Offset::TickCounter));
        host.write(Offset::InterruptAcknowledge, host.read(Offset::InterruptStatus));
    };
    program(270432, true);
    load(0);
    host.write(Offset::InterruptEnable, kTickBit);
    advance(kNanosPerSecond);
    ASSERT_EQ(counters.size(), 200u);
    for (size_t i = 0; i < counters.size(); ++i)
        ASSERT_EQ(counters[i], i + 1);
    // Disabled, the ticks go on but the line stays down.
    host.write(Offset::InterruptEnable, 0);
    advance(kNanosPerSecond);
    EXPECT_EQ(counters.size(), 200u);
    EXPECT_EQ(counter(), 400u);
}

TEST_F(ClockTest, AnUnacknowledgedTickKeepsTheLineUpWithoutFurtherEdges)
{
    program(270432, true);
    host.write(Offset::InterruptEnable, kTickBit);
    advance(100 * kNanosPerMilli);
    EXPECT_TRUE(box.port.level);
    EXPECT_EQ(box.port.raises, 1);
}

// A thread that busy-waits runs ahead of the machine. A tick it saw is not taken back for a thread behind it:
// the line it raised keeps its cause, so the driver's filter finds it and acknowledges it.
TEST_F(ClockTest, TickSeenByAThreadAheadStaysForTheOthers)
{
    program(270432, true);
    host.write(Offset::InterruptEnable, kTickBit);
    host.write(Offset::InterruptAcknowledge, kTickBit);
    ASSERT_FALSE(box.port.level);
    Machine::spinFor(6 * kNanosPerMilli);  // past the next tick at 200 Hz, on this thread only
    EXPECT_EQ(host.read(Offset::InterruptStatus) & kTickBit, kTickBit);
    ASSERT_TRUE(box.port.level);
    uint32_t seenBehind = 0;
    std::thread([&] { seenBehind = host.read(Offset::InterruptStatus); }).join();
    EXPECT_EQ(seenBehind & kTickBit, kTickBit);
    EXPECT_TRUE(box.port.level);
}

}  // namespace
}  // namespace EmulatorTest
