// The genlock on a register window of the test's making: reference select, control, preload and flywheel words,
// the lock state, and the clock resynchronisations its lock events ask for.
#include <gmock/gmock.h>

#include <ChipLibrary/DravoRegisters.h>

#include "Clock.h"
#include "FakeRegisterWindow.h"
#include "Genlock.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_HL40UserSettings;
using namespace com_velnor_kdt_DriverHelpers;
using com_velnor_kdt_Quarnheim::Clock;
using com_velnor_kdt_Quarnheim::Genlock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace QuarnheimTest {
namespace {

constexpr const char* kInvalidGenlockSource =
    "com.velnor.kdt.HL40Driver::Genlock::_setGenlockSourceRegister: Invalid genlock source.  Assuming INTERNAL";
constexpr const char* kInvalidResolutionSource =
    "com.velnor.kdt.QuarnheimDriver::Genlock::getCurrentResolution: Invalid genlock source.  Assuming INTERNAL";
constexpr const char* kInvalidInputSource =
    "com.velnor.kdt.HL40Driver::Genlock::setGenlockSourceRegister: Invalid video input source.  Assuming COMPOSITE";

// The clock has no timer, so each resynchronisation shows at once as a load of the counter.
class GenlockTest : public FakeRegisterTest {
protected:
    GenlockTest()
    {
        m_clock.init(&m_dravo, nullptr);
        m_genlock.init(&m_dravo, &m_clock);
        m_window.takeWrites();
    }

    std::vector<uint32_t> writesOf(int reg) { return FakeRegisterWindow::valuesOf(m_window.takeWrites(), reg); }
    uint32_t lastWriteOf(int reg)
    {
        const std::vector<uint32_t> values = writesOf(reg);
        return values.empty() ? 0xDEADDEAD : values.back();
    }
    // Counter loads caused by the lock events of these successive statuses on a fresh genlock.
    size_t resynchronisationsFor(std::initializer_list<uint32_t> statuses)
    {
        Genlock genlock;
        genlock.init(&m_dravo, &m_clock);
        m_window.takeWrites();
        for (uint32_t status : statuses) {
            m_window.setRegister(kDravoGenlockStatus, status);
            genlock.interruptOccurred();
        }
        return FakeRegisterWindow::valuesOf(m_window.takeWrites(), kDravoClockCounterLoadStrobe).size();
    }

    Clock m_clock;
    Genlock m_genlock;
};

TEST(GenlockStartTest, InitProgramsTheInternalReferenceAt1080i5994)
{
    FakeRegisterWindow window;
    com_velnor_kdt_Quarnheim::Dravo dravo;
    dravo.init(window.base(), FakeRegisterWindow::kSize);
    Clock clock;
    clock.init(&dravo, nullptr);
    Genlock genlock;
    window.takeWrites();
    genlock.init(&dravo, &clock);
    const auto writes = window.takeWrites();
    // The acknowledge word keeps only the bits the register takes.
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockInterruptAcknowledge), ElementsAre(0x1F000000u, 0u));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockReferenceSelect), ElementsAre(0u));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockControl), ElementsAre(0x0500u));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockPreload), ElementsAre(0x00020307u));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockFlywheel), ElementsAre(0x00D180D1u));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoClockTickPeriod), ElementsAre(310475u));
    EXPECT_EQ(genlock.getGenlockStatus(), 4u);
    dravo.init(nullptr, 0);
}

struct PreloadCase {
    GenlockSourceEnum source;
    VideoStandardEnum standard;
    int64_t hDelay;
    int64_t vDelay;
    uint32_t preload;
};

TEST_F(GenlockTest, PreloadCarriesTheDelaysOnlyForTheExternalReference)
{
    const PreloadCase cases[] = {
        {kGenlockSourceExternal, kVideoStandard1080i5994, 10, 0, 0x000202FD},
        // Standard definition: each step of the delay is two pixels.
        {kGenlockSourceExternal, kVideoStandardNTSC, 10, 0, (5u << 16) + 1180},
        {kGenlockSourceExternal, kVideoStandard1080i5994, 0, 3, (5u << 16) + 775},
        {kGenlockSourceInternal, kVideoStandard1080i5994, 10, 3, 0x00020307},
        // A negative delay moves the other way.
        {kGenlockSourceExternal, kVideoStandard720p5994, -4, 0, (2u << 16) + 800},
    };
    for (const PreloadCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << " standard " << row.standard);
        Genlock genlock;
        genlock.init(&m_dravo, &m_clock);
        genlock.setOutputVideoStandard(row.standard);
        genlock.setGenlockVideoStandard(row.standard);
        genlock.setGenlockSource(row.source);
        genlock.setGenlockHDelay(row.standard, row.hDelay);
        genlock.setGenlockVDelay(row.standard, row.vDelay);
        EXPECT_EQ(lastWriteOf(kDravoGenlockPreload), row.preload);
    }
}

TEST_F(GenlockTest, FlywheelCountsFramesOfTheStandardInForce)
{
    EXPECT_THAT(writesOf(kDravoGenlockFlywheel), IsEmpty());
    m_genlock.setOutputVideoStandard(kVideoStandardPAL);
    m_genlock.enableFlywheel(false);
    EXPECT_EQ(lastWriteOf(kDravoGenlockFlywheel), 0x00AF00AFu);
    m_genlock.setMaxRecoveryTime(2);
    m_genlock.setMaxUnlockedTime(1);
    m_genlock.enableFlywheel(true);
    EXPECT_EQ(lastWriteOf(kDravoGenlockFlywheel), (50u << 16) + 0x8000 + 25);
}

struct ReferenceCase {
    uint32_t source;
    uint32_t inputSource;
    uint32_t reference;
    const char* log;
};

TEST_F(GenlockTest, ReferenceSelectFollowsTheSourceAndTheInput)
{
    const ReferenceCase cases[] = {
        {kGenlockSourceExternal, kVideoInputSourceHDMI, 1, nullptr},
        {kGenlockSourceVideoInput, kVideoInputSourceHDMI, 3, nullptr},
        {kGenlockSourceVideoInput, kVideoInputSourceSDI, 2, nullptr},
        {kGenlockSourceVideoInput, kVideoInputSourceComposite, 4, nullptr},
        {kGenlockSourceVideoInput, kVideoInputSourceYC, 4, nullptr},
        {kGenlockSourceVideoInput, 7, 4, kInvalidInputSource},
        {5, kVideoInputSourceSDI, 0, kInvalidGenlockSource},
    };
    for (const ReferenceCase& row : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << row.source << " input " << row.inputSource);
        Genlock genlock;
        genlock.init(&m_dravo, &m_clock);
        genlock.setVideoInputSource(static_cast<VideoInputSourceEnum>(row.inputSource));
        genlock.setGenlockSource(static_cast<GenlockSourceEnum>(row.source));
        EXPECT_EQ(lastWriteOf(kDravoGenlockReferenceSelect), row.reference);
        if (row.log) {
            EXPECT_TRUE(m_log.contains(row.log));
        }
    }
}

TEST_F(GenlockTest, SettingTheCurrentSourceAgainDoesNothing)
{
    m_window.takeWrites();
    m_genlock.setGenlockSource(kGenlockSourceInternal);
    m_genlock.setOutputVideoStandard(kVideoStandard1080i5994);
    EXPECT_THAT(m_window.takeWrites(), IsEmpty());
}

// Only the standard of the source in force reaches the hardware; the others are kept for when it changes.
TEST_F(GenlockTest, StandardInForceFollowsTheSource)
{
    m_genlock.setInputVideoStandard(kVideoStandardPAL);
    m_genlock.setGenlockVideoStandard(kVideoStandard720p50);
    EXPECT_THAT(writesOf(kDravoGenlockControl), IsEmpty());
    m_genlock.setGenlockSource(kGenlockSourceVideoInput);
    EXPECT_EQ(lastWriteOf(kDravoClockTickPeriod), 270432u);
    m_genlock.setGenlockSource(kGenlockSourceExternal);
    const auto writes = m_window.takeWrites();
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockControl), ElementsAre((8u << 8) + 1));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoClockTickPeriod), ElementsAre(372570u));
}

TEST_F(GenlockTest, InvalidSourceRunsOnTheOutputStandardAndLogsEachLookUp)
{
    m_genlock.setOutputVideoStandard(kVideoStandardPAL);
    m_window.takeWrites();
    m_genlock.setGenlockSource(static_cast<GenlockSourceEnum>(9));
    EXPECT_EQ(lastWriteOf(kDravoGenlockReferenceSelect), 0u);
    EXPECT_TRUE(m_log.contains(kInvalidGenlockSource));
    EXPECT_EQ(m_log.count(kInvalidResolutionSource), 3u);  // the standard, the preload, the flywheel
}

// Rows past the 39 standards are never read: such a standard reads the last row, as its delays are kept.
TEST_F(GenlockTest, StandardBeyondTheTablesUsesTheLastRow)
{
    m_genlock.setOutputVideoStandard(kVideoStandardNone);
    const auto writes = m_window.takeWrites();
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoGenlockControl), ElementsAre((4u << 8) + 1));
    EXPECT_THAT(FakeRegisterWindow::valuesOf(writes, kDravoClockTickPeriod), ElementsAre(310475u));

    m_genlock.setGenlockVideoStandard(kVideoStandard1080p30);
    m_genlock.setGenlockSource(kGenlockSourceExternal);
    m_genlock.setGenlockHDelay(kVideoStandardNone, 5);
    EXPECT_EQ(lastWriteOf(kDravoGenlockPreload), (2u << 16) + 770);
    EXPECT_EQ(m_genlock.getPixelDelay(kVideoStandardNone), 770u);
}

TEST_F(GenlockTest, DelayChangeAsksForAResynchronisation)
{
    m_window.takeWrites();
    m_genlock.setGenlockVDelay(kVideoStandardPAL, 2);
    EXPECT_THAT(writesOf(kDravoClockCounterLoadStrobe), ElementsAre(1u));
}

TEST_F(GenlockTest, LockStateFromTheStatusRegister)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x1, 1}, {0x11, 1}, {0x6, 2}, {0x4, 0}, {0x8, 3}, {0x0, 4}, {0x10, 4}, {0x10000000, 4},
    };
    for (const auto& [status, state] : cases) {
        m_window.setRegister(kDravoGenlockStatus, status);
        EXPECT_EQ(m_genlock.getGenlockStatus(), state) << "status " << std::hex << status;
    }
}

TEST_F(GenlockTest, LockEventsResynchroniseAtLossAndAtLockAfterAReset)
{
    struct Case {
        std::initializer_list<uint32_t> statuses;
        size_t resynchronisations;
    };
    const Case cases[] = {
        {{0x4, 0x4}, 1},              // a loss is handled once
        {{0x4, 0x1, 0x4}, 2},         // a lock in between makes the next loss count again
        {{0x10, 0x1}, 1},             // bit 4 asks for a resynchronisation at the next lock
        {{0x10000000, 0x1, 0x1}, 1},  // so does bit 28, once
        {{0x1, 0x2, 0x8}, 0},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(resynchronisationsFor(row.statuses), row.resynchronisations) << "case " << (&row - cases);
    }
}

// A status read that fails (the board went away) is handled like any other: its all ones ask for a
// resynchronisation at the next lock, which shows once the board is back.
TEST_F(GenlockTest, FailedStatusReadIsHandledAsItsAllOnes)
{
    m_window.setRegister(kDravoGenlockStatus, 0xFFFFFFFF);
    m_genlock.interruptOccurred();
    m_dravo.init(m_window.base(), FakeRegisterWindow::kSize);
    m_window.setRegister(kDravoGenlockStatus, 0x1);
    m_window.takeWrites();
    m_genlock.interruptOccurred();
    EXPECT_EQ(writesOf(kDravoClockCounterLoadStrobe).size(), 1u);
}

TEST_F(GenlockTest, EachLockEventIsAcknowledged)
{
    m_window.setRegister(kDravoGenlockStatus, 0x1);
    m_window.takeWrites();
    m_genlock.interruptOccurred();
    EXPECT_THAT(writesOf(kDravoGenlockInterruptAcknowledge), ElementsAre(0x1F000000u, 0u));
}

}  // namespace
}  // namespace QuarnheimTest
