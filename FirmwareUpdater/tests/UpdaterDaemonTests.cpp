// The updater against the kernel host daemon's boxes, answered by script: up-to-date boxes, one of them attached
// while the daemon ran, are told so and left alone.
#include "CKvExclusiveMutex.h"
#include "PrivateLockName.h"
#include "DaemonFixture.h"

#include <KernelHost/BoxControl.h>

#include <fcntl.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class UpdaterDaemonTest : public KernelHostTest::DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        sem_unlink(m_lock.c_str());
    }
    void TearDown() override
    {
        sem_unlink(m_lock.c_str());
        DaemonTest::TearDown();
    }

    const std::string m_lock = usePrivateLockName();

    // The updater as a program of the daemon, with a script; its exit status.
    int runUpdater(const std::string& script, const char* switches = nullptr)
    {
        std::string scriptPath = m_directory + "/script";
        std::ofstream(scriptPath) << script;
        return run([&] {
            int out = open((m_directory + "/updater.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("HL40_SCRIPT", scriptPath.c_str(), 1);
            execl(HL40_FIRMWARE_UPDATER, "hl40-firmware-updater", switches, nullptr);
            return 127;
        });
    }
};

TEST_F(UpdaterDaemonTest, UpToDateBoxesOfTheDaemonAreToldSoAndLeftAlone)
{
    startDaemon("standard");
    EXPECT_EQ(run([] { return HL40MachineAttachBox("rack") == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(runUpdater("alert \"Ok\"\n"), 0);
    // The installer's run shows nothing when nothing is needed.
    EXPECT_EQ(runUpdater("", "-setup"), 0);
}

}  // namespace
