// Time bases follow their master clock: a test clock component whose time the test sets.
#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int64_t> g_testClockValue{0};

// A clock with no time of its own: it reports g_testClockValue, and takes being attached to a time
// base with noErr and nothing more.
ComponentResult testClock(ComponentParameters* params, Handle)
{
    switch (params->what) {
    case kComponentOpenSelect:
    case kComponentCloseSelect:
    case kClockSetTimeBaseSelect: return noErr;
    case kClockGetTimeSelect: {
        auto* out = reinterpret_cast<TimeRecord*>(params->params[0]);
        int64_t value = g_testClockValue;
        // At scale 1000 a value is in milliseconds, so 5000 is five seconds; wide takes it as a
        // signed high and an unsigned low half.
        out->value = wide{static_cast<int32_t>(value >> 32), static_cast<uint32_t>(value)};
        out->scale = 1000;
        return noErr;
    }
    default: return badComponentSelector;
    }
}

TEST(TimeBase, FollowsItsMasterClockAtItsRate)
{
    ComponentDescription description{clockComponentType, 'test', 'test', 0, 0};
    Component clock = RegisterComponent(&description, testClock, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, clock);
    TimeBase tb = NewTimeBase();
    ASSERT_NE(nullptr, tb);
    EXPECT_EQ(0, GetTimeBaseRate(tb));
    g_testClockValue = 5000;
    SetTimeBaseMasterClock(tb, clock, nullptr);
    // Pairs 0 with the clock's 5000, so the time base counts from there and not from the clock's
    // own zero.
    SetTimeBaseValue(tb, 0, 600);
    SetTimeBaseRate(tb, fixed1);
    g_testClockValue = 6000;  // one second
    TimeRecord record{};
    EXPECT_EQ(600, GetTimeBaseTime(tb, 0, &record));
    EXPECT_EQ(600, record.scale);
    EXPECT_EQ(tb, record.base);
    EXPECT_EQ(30000, GetTimeBaseTime(tb, 30000, nullptr));
    // The second already run stays at the old rate: half a second of clock at double rate adds one
    // second, giving 2 seconds or 1200 at scale 600.
    SetTimeBaseRate(tb, 2 * fixed1);  // from here twice as fast
    g_testClockValue = 6500;
    EXPECT_EQ(1200, GetTimeBaseTime(tb, 600, nullptr));
    SetTimeBaseRate(tb, 0);  // stopped
    g_testClockValue = 9000;
    EXPECT_EQ(1200, GetTimeBaseTime(tb, 600, nullptr));
    // A zero given by the clock's time: the time base stands at 0 when the clock reads 10 s.
    SetTimeBaseRate(tb, fixed1);
    TimeRecord zero{wide{0, 10000}, 1000, nullptr};
    // With the zero at 10000, a clock at 12000 gives 2 seconds, 2000 at scale 1000.
    SetTimeBaseMasterClock(tb, clock, &zero);
    g_testClockValue = 12000;
    EXPECT_EQ(2000, GetTimeBaseTime(tb, 1000, nullptr));
    EXPECT_NE(nullptr, GetTimeBaseMasterClock(tb));
    // The time base goes first, since it uses the clock that is unregistered next.
    DisposeTimeBase(tb);
    UnregisterComponent(clock);
}

TEST(TimeBase, TheMicrosecondClockIsBuiltIn)
{
    ComponentInstance micr = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(clockComponentType, systemMicrosecondClock, &micr));
    TimeRecord first{}, second{};
    ASSERT_EQ(noErr, ClockGetTime(micr, &first));
    ASSERT_EQ(noErr, ClockGetTime(micr, &second));
    EXPECT_EQ(1000000, first.scale);
    int64_t a
        = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(first.value.hi)) << 32 | first.value.lo);
    int64_t b
        = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(second.value.hi)) << 32 | second.value.lo);
    // Equal is allowed, as both readings can fall in the same microsecond.
    EXPECT_LE(a, b);
    Fixed rate = 0;
    EXPECT_EQ(noErr, ClockGetRate(micr, &rate));
    EXPECT_EQ(fixed1, rate);
    CloseComponent(micr);
}

}  // namespace
