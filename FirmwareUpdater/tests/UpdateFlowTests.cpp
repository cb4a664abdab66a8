// The whole run on emulated boxes, on the virtual clock: a box in safe mode brought to the carried firmware, one
// already up to date left alone unless forced, verification, failures mid-step, the single-instance lock, and the
// flash protected again after every outcome.
#include "BuiltInImages.h"
#include "COverallManager.h"
#include "FastFlash.h"
#include "PrivateLockName.h"
#include "RecordingCallback.h"

#include <Emulator/FirmwareImage.h>
#include <Hl40Testing/ProgramTest.h>
#include <KernelHost/Machine.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

constexpr uint8_t kEveryBlockProtected = 0x1C;
const std::string kSemaphore = usePrivateLockName();

class UpdateFlowTest : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "safe"; }

    void SetUp() override
    {
        ProgramTest::SetUp();
        sem_unlink(kSemaphore.c_str());
        fastFlash();
    }

    void TearDown() override
    {
        sem_unlink(kSemaphore.c_str());
        ProgramTest::TearDown();
    }

    void fastFlash() { speedUpFlash(machine()); }

    size_t boxCount() { return machine().boxCount(); }

    UpdateRunResult runUpdate(int flags)
    {
        m_callback = RecordingCallback{};
        m_callback.m_flags = flags;
        CKvExclusiveMutex mutex(kSemaphore);
        UpdateRunResult result;
        withTimeRunning([&] { result = RunFirmwareUpdate(m_callback, mutex); });
        return result;
    }

    void powerCycle()
    {
        withTimeRunning([&] { machine().powerCycleBoxes(); });
        fastFlash();
    }

    // What the box's FPGA configures from at its next power-up; none for a flash without firmware.
    std::optional<Emulator::FirmwareVersion> running(size_t box)
    {
        return Emulator::firmwareInFlash(machine().box(box).flashContents());
    }

    bool everyFlashProtected()
    {
        for (size_t i = 0; i < boxCount(); ++i) {
            if ((machine().box(i).flashStatus() & kEveryBlockProtected) != kEveryBlockProtected)
                return false;
        }
        return true;
    }

    RecordingCallback m_callback;
};

TEST_F(UpdateFlowTest, ASafeModeBoxIsBroughtToTheCarriedFirmwareAndRunsItAfterThePowerCycle)
{
    ::testing::internal::CaptureStderr();
    UpdateRunResult result = runUpdate(kUserFlagAutomatic);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.find("Bitstream"), std::string::npos) << "no debug line: " << errors;
    EXPECT_EQ(result.outcome, UpdateOutcome::Updated);
    EXPECT_TRUE(result.shutDown);
    EXPECT_TRUE(m_callback.messages.empty());
    EXPECT_EQ(m_callback.statuses, (std::vector<int>{1, 6, 9, 8, 7}));
    EXPECT_EQ(m_callback.steps.front(), "device 1/1, step 1/4");
    EXPECT_TRUE(everyFlashProtected());

    powerCycle();
    EXPECT_EQ(running(0), std::optional(Emulator::kSupportedFirmware));
    EXPECT_NE(serviceOf("com_velnor_kdt_HL40UserSettingsDevice"), IO_OBJECT_NULL) << "the full driver runs";

    result = runUpdate(kUserFlagAutomatic);
    EXPECT_EQ(result.outcome, UpdateOutcome::NothingToDo);
    EXPECT_EQ(m_callback.messages, std::vector<int>{10});
}

struct StandardBoxCase {
    int flags;
    UpdateOutcome outcome;
    std::vector<int> messages;
    std::vector<int> statuses;
    int rebootQuestions;
    const char* lastStep;
};

// Each case a test of its own: a forced update writes and reads back the whole flash, a minute of a busy machine.
class StandardBoxFlowTest : public UpdateFlowTest, public ::testing::WithParamInterface<StandardBoxCase> {
protected:
    std::string boxes() const override { return "standard"; }
};

TEST_P(StandardBoxFlowTest, AnUpToDateBoxIsLeftAloneUnlessForcedAndVerifyAddsAStep)
{
    const StandardBoxCase& c = GetParam();
    UpdateRunResult result = runUpdate(c.flags);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(m_callback.messages, c.messages);
    EXPECT_EQ(m_callback.statuses, c.statuses);
    EXPECT_EQ(m_callback.rebootQuestions, c.rebootQuestions);
    EXPECT_TRUE(everyFlashProtected());
    if (c.lastStep) {
        EXPECT_EQ(m_callback.steps.back(), c.lastStep);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, StandardBoxFlowTest,
    ::testing::Values(StandardBoxCase{kUserFlagAutomatic, UpdateOutcome::NothingToDo, {10}, {}, 0, nullptr},
                      StandardBoxCase{kUserFlagSetup, UpdateOutcome::NothingToDo, {}, {}, 0, nullptr},
                      StandardBoxCase{kUserFlagAutomatic | kUserFlagForce, UpdateOutcome::Updated, {}, {1, 6, 9, 8, 7},
                                      1, "device 1/1, step 4/4"},
                      StandardBoxCase{kUserFlagVerify | kUserFlagForce, UpdateOutcome::Updated, {},
                                      {1, 6, 9, 8, 7, 8, 7}, 1, "device 1/1, step 5/5"}));

TEST_F(UpdateFlowTest, ABoxRemovedMidEraseOrMidWriteGetsAMessageAndComesBackInSafeModeForTheNextRunToRestore)
{
    // The step's own message, a state that cannot be read (6), or what was written never reading back (8): a
    // pulled box reads as erased flash, so the driver may see nothing wrong until the read-back. The driver's
    // erase is done by the time it answers, so the box goes as the erase step begins.
    struct Case {
        const char* name;
        int status;   // pulled out when this step begins, or
        int percent;  // at the first write report at or past this percent
        std::vector<int> messages;
    } cases[] = {{"erase", 1, -1, {5, 6, 8}}, {"write", -1, 30, {3, 6, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool pulled = false;
        auto pull = [&] {
            if (pulled)
                return;
            pulled = true;
            Emulator::Faults faults = fastSerial();
            faults.removed = true;
            machine().box(0).setFaults(faults);
        };
        m_callback = RecordingCallback{};
        m_callback.m_flags = kUserFlagAutomatic;
        m_callback.onStatus = [&](int status) {
            if (status == c.status)
                pull();
        };
        m_callback.onProgress = [&](int state, int percent) {
            if (c.percent >= 0 && uint32_t(state) == kFirmwareUpdateStateWrite && percent >= c.percent)
                pull();
        };
        CKvExclusiveMutex mutex(kSemaphore);
        UpdateRunResult result;
        withTimeRunning([&] { result = RunFirmwareUpdate(m_callback, mutex); });
        mutex.Release();
        ASSERT_TRUE(pulled);
        EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
        ASSERT_EQ(m_callback.messages.size(), 1u);
        EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), m_callback.messages[0]), c.messages.end())
            << m_callback.messages[0];
        EXPECT_EQ(m_callback.rebootQuestions, 0);

        machine().box(0).setFaults(fastSerial());
        powerCycle();
        EXPECT_NE(running(0), std::optional(Emulator::kSupportedFirmware));
    }
    EXPECT_EQ(runUpdate(kUserFlagAutomatic).outcome, UpdateOutcome::Updated);
    EXPECT_TRUE(everyFlashProtected());
    powerCycle();
    EXPECT_EQ(running(0), std::optional(Emulator::kSupportedFirmware));
}

// The lock is the machine's: one that an updater of another login session (another user's) took and left is
// message 7 here too, until "-clean" removes it.
TEST_F(UpdateFlowTest, ASecondInstanceIsToldAndCleanRemovesAStaleLock)
{
    ASSERT_EQ(getuid(), 0u) << "the other session's updater runs as another user";
    const pid_t other = fork();
    if (other == 0) {
        CKvExclusiveMutex theirs(kSemaphore);
        _exit(setsid() > 0 && setgid(65534) == 0 && setuid(65534) == 0 && theirs.Take() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    ASSERT_EQ(status, 0);
    struct Case {
        int flags;
        std::vector<int> messages;
    } cases[] = {{kUserFlagAutomatic, {7}}, {kUserFlagSetup | kUserFlagForce, {7}}, {kUserFlagSetup, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(runUpdate(c.flags).outcome, UpdateOutcome::Failed);
        EXPECT_EQ(m_callback.messages, c.messages);
        EXPECT_TRUE(m_callback.statuses.empty());
    }
    EXPECT_EQ(runUpdate(kUserFlagsClean).outcome, UpdateOutcome::Cleaned);
    EXPECT_TRUE(m_callback.messages.empty());
    EXPECT_EQ(runUpdate(kUserFlagAutomatic).outcome, UpdateOutcome::Updated);
}

}  // namespace

// The lock's name stays the same for every user: one that another user holds is named with its owner, and a
// "-clean" that cannot remove it says so and fails instead of pretending it did.
TEST(UpdaterLock, AnotherUsersLockIsNamedAndACleanThatCannotRemoveItFails)
{
    ASSERT_EQ(getuid(), 0u) << "the lock is taken by root and looked at by an unprivileged user";
    sem_unlink(kSemaphore.c_str());
    CKvExclusiveMutex roots(kSemaphore);
    ASSERT_TRUE(roots.Take());
    uid_t owner = 1;
    EXPECT_FALSE(roots.IsAnotherUsers(owner));
    pid_t child = fork();
    if (child == 0) {
        CKvExclusiveMutex mine(kSemaphore);
        std::string error;
        bool told = setgid(65534) == 0 && setuid(65534) == 0 && !mine.Take() && mine.IsAnotherUsers(owner) &&
                    owner == 0 && !mine.Unlink(error) && error.find(kSemaphore) != std::string::npos;
        _exit(told ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    std::string error;
    EXPECT_TRUE(roots.Unlink(error)) << error;
    EXPECT_TRUE(roots.Unlink(error)) << "a name already gone is no failure";
}
