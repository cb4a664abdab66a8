// The box's clock component found and opened as QuickTime programs do, on the emulated machine: its time is the
// board clock's, time bases it masters run by the box, and without a box it does not open.
#include <Hl40Testing/ProgramTest.h>

#include <QuickTime/QuickTime.h>
#include <QuickTimeTesting/CallSelector.h>
#include <QuickTimeTesting/RoutineRows.h>

#include <cstdlib>

namespace {

using QuickTimeTesting::callSelector;

constexpr int64_t kScale = 10000000;
constexpr int64_t kTickUnits = kScale / 200;  // the slowest board clock interrupt

int64_t valueOf(const TimeRecord& record)
{
    return int64_t(uint64_t(uint32_t(record.value.hi)) << 32 | record.value.lo);
}

class ClockComponentTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }

    static void SetUpTestSuite()
    {
        setenv("HL40_BUNDLE_PATH_QUICKTIME", HL40_QUICKTIME_COMPONENTS, 1);
        ProgramTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        // The board finishes its start-up (which loads its clock) before the first call.
        run(Machine::kNanosPerSecond / 2);
    }

    void TearDown() override
    {
        if (clockInstance)
            CloseComponent(clockInstance);
        ProgramTest::TearDown();
    }

    Component boxClock()
    {
        ComponentDescription looking{clockComponentType, 'HL40', 'VLNV', 0, 0};
        return FindNextComponent(nullptr, &looking);
    }

    // The board clock as the clock driver's user client gives it (the connection stays open to the end of the
    // test: closing it lets machine time run).
    int64_t driverClock()
    {
        if (!driver)
            driver = openConnection(serviceOf("com_velnor_kdt_ClockDriver"));
        uint64_t value = 0;
        EXPECT_EQ(scalarCall(driver, 0, {}, &value), kIOReturnSuccess);
        return int64_t(value);
    }

    io_connect_t driver = IO_OBJECT_NULL;

    ComponentInstance clockInstance = nullptr;
};

TEST_F(ClockComponentTest, TellsTheBoardClockInTenMillionUnitsASecond)
{
    ASSERT_NE(boxClock(), nullptr);
    ASSERT_EQ(OpenADefaultComponent(clockComponentType, 'HL40', &clockInstance), noErr);
    run(Machine::kNanosPerSecond);

    auto* const base = reinterpret_cast<TimeBase>(uintptr_t(0x5EED));
    TimeRecord first{wide{0, 0}, 0, base};
    ASSERT_EQ(ClockGetTime(clockInstance, &first), noErr);
    EXPECT_EQ(first.scale, kScale);
    EXPECT_EQ(first.base, base);  // the caller's time base field is left alone
    EXPECT_EQ(valueOf(first), driverClock());

    run(3 * Machine::kNanosPerSecond);
    TimeRecord second{};
    ASSERT_EQ(ClockGetTime(clockInstance, &second), noErr);
    EXPECT_EQ(valueOf(second), driverClock());
    EXPECT_NEAR(valueOf(second) - valueOf(first), 3 * kScale, kTickUnits);
}

// The time base's time is the board clock's, at the time base's rate, in its scale (to a unit of rounding).
TEST_F(ClockComponentTest, ATimeBaseItMastersRunsAtTheBoxRate)
{
    ASSERT_EQ(OpenADefaultComponent(clockComponentType, 'HL40', &clockInstance), noErr);
    auto boardUnits = [&] {
        TimeRecord now{};
        EXPECT_EQ(ClockGetTime(clockInstance, &now), noErr);
        return valueOf(now);
    };
    TimeBase timeBase = NewTimeBase();
    ASSERT_NE(timeBase, nullptr);
    SetTimeBaseMasterClock(timeBase, boxClock(), nullptr);
    SetTimeBaseValue(timeBase, 0, 30000);
    SetTimeBaseRate(timeBase, fixed1);
    const int64_t start = boardUnits();
    run(2 * Machine::kNanosPerSecond);
    const int64_t atRateChange = boardUnits();
    const int64_t firstPart = (atRateChange - start) * 30000 / kScale;
    EXPECT_NEAR(GetTimeBaseTime(timeBase, 30000, nullptr), firstPart, 1);

    SetTimeBaseRate(timeBase, 2 * fixed1);
    run(Machine::kNanosPerSecond);
    const int64_t secondPart = 2 * (boardUnits() - atRateChange) * 30000 / kScale;
    EXPECT_NEAR(GetTimeBaseTime(timeBase, 30000, nullptr), firstPart + secondPart, 2);
    EXPECT_NEAR(firstPart + secondPart, 120000, 3 * 30000 / 200);  // machine seconds, to a clock interrupt
    DisposeTimeBase(timeBase);
}

TEST_F(ClockComponentTest, AnswersItsOwnSelectorsAndHandsTheRestToTheMicrosecondClock)
{
    ASSERT_EQ(OpenADefaultComponent(clockComponentType, 'HL40', &clockInstance), noErr);
    EXPECT_EQ(GetComponentVersion(clockInstance), 0x10000);
    struct {
        SInt16 selector;
        ComponentResult canDo;
    } const cases[] = {
        {kClockGetTimeSelect, 1},      {kComponentTargetSelect, 1}, {kComponentRegisterSelect, 1},
        {kClockGetRateSelect, 1},      // the microsecond clock's
        {0x7F, 0},                     // no one's
        {kComponentUnregisterSelect, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallComponentCanDo(clockInstance, c.selector), c.canDo) << c.selector;

    Fixed rate = 0;
    EXPECT_EQ(ClockGetRate(clockInstance, &rate), noErr);
    EXPECT_EQ(rate, fixed1);
    EXPECT_EQ(ClockGetTime(clockInstance, nullptr), paramErr);
}

// Each row of the clock's table is answered by its own routine: the time is the board's, on the board's scale.
TEST_F(ClockComponentTest, EachRowIsAnsweredByItsRoutine)
{
    ASSERT_EQ(OpenADefaultComponent(clockComponentType, 'HL40', &clockInstance), noErr);
    const ComponentInstance clock = clockInstance;
    TimeRecord record{wide{7, 7}, 7, nullptr};
    const int64_t before = driverClock();
    QuickTimeTesting::expectRowsAnsweredByTheirRoutines({
        {"Target", kComponentTargetSelect, [&](SInt16 s) { return callSelector(clock, s, clock); }, noErr},
        {"Register, answered by the table", kComponentRegisterSelect,
         [&](SInt16 s) { return callSelector(clock, s); }, noErr},
        {"Version", kComponentVersionSelect, [&](SInt16 s) { return callSelector(clock, s); }, 0x10000},
        {"CanDo", kComponentCanDoSelect, [&](SInt16 s) { return callSelector(clock, s, kClockGetTimeSelect); }, 1},
        {"GetTime without a record", kClockGetTimeSelect, [&](SInt16 s) { return callSelector(clock, s, nullptr); },
         paramErr},
        {"GetTime", kClockGetTimeSelect, [&](SInt16 s) { return callSelector(clock, s, &record); }, noErr,
         [&] {
             EXPECT_EQ(record.scale, kScale);
             EXPECT_GE(valueOf(record), before);
             EXPECT_LE(valueOf(record), driverClock());
         }},
    });
}

TEST_F(ClockComponentTest, ABoxPulledOutLeavesTheRecordAloneAndSaysWhy)
{
    ASSERT_EQ(OpenADefaultComponent(clockComponentType, 'HL40', &clockInstance), noErr);
    withTimeRunning([&] { ASSERT_TRUE(machine().removeBox(0)); });
    TimeRecord record{wide{7, 7}, 7, nullptr};
    EXPECT_NE(ClockGetTime(clockInstance, &record), noErr);
    EXPECT_EQ(valueOf(record), int64_t(7) << 32 | 7);
}

class ClockWithoutBoxTest : public ClockComponentTest {
protected:
    std::string boxes() const override { return "none"; }
};

TEST_F(ClockWithoutBoxTest, DoesNotOpen)
{
    Component component = boxClock();
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(OpenAComponent(component, &clockInstance), -200);
    EXPECT_EQ(clockInstance, nullptr);
    EXPECT_EQ(CountComponentInstances(component), 0);
}

}  // namespace
