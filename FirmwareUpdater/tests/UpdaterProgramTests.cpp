// The program as a person or the installer runs it, on its own emulated machine, answered by script: what ends
// it, and with which status.
#include "CKvExclusiveMutex.h"
#include "PrivateLockName.h"

#include <Hl40Testing/ScriptedProgram.h>

#include <gtest/gtest.h>

#include <semaphore.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Hl40Testing::ProgramRun;

class UpdaterProgramTest : public testing::Test {
protected:
    void SetUp() override { sem_unlink(m_lock.c_str()); }
    void TearDown() override { sem_unlink(m_lock.c_str()); }

    // Runs the updater with these boxes, switches and script lines; its status and standard output and error.
    static ProgramRun run(const std::string& boxes, std::vector<std::string> switches, const std::string& script)
    {
        char folder[] = "/tmp/hl40-updater-test-XXXXXX";
        if (!mkdtemp(folder))
            return {};
        std::string scriptPath = std::string(folder) + "/script", outPath = std::string(folder) + "/out";
        std::ofstream(scriptPath) << script;
        ProgramRun result
            = Hl40Testing::runScriptedProgram(HL40_FIRMWARE_UPDATER, std::move(switches), boxes, scriptPath, outPath);
        std::system(("rm -rf " + std::string(folder)).c_str());
        return result;
    }

    const std::string m_lock = usePrivateLockName();
};

// Answered before any window or box: "-help" as the installer knows it, "--help" as any command, and a switch
// the updater does not know, which flashes nothing.
TEST_F(UpdaterProgramTest, HelpAndUnknownSwitchesAreAnsweredWithoutAnUpdate)
{
    struct Case {
        std::vector<std::string> switches;
        int status;
        const char* said;
    } cases[] = {
        {{"-HELP"}, 248, "#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]"},
        {{"-force", "--help"}, 0, "#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]"},
        {{"-bogus", "-force"}, 2, "unknown switch -bogus"},
        {{"-setup", "--force"}, 2, "unknown switch --force"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches.back());
        ProgramRun result = run("none", c.switches, "");  // a run would end with 1: no box
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.out.find(c.said), std::string::npos) << result.out;
    }
}

TEST_F(UpdaterProgramTest, EachEndHasItsStatus)
{
    struct Case {
        const char* name;
        const char* boxes;
        std::vector<std::string> switches;
        const char* script;
        int status;
    } cases[] = {
        {"an up-to-date box, told so", "standard", {}, "alert \"Ok\"\n", 0},
        {"no box, told so", "none", {}, "alert \"Ok\"\n", 1},
        {"no box, silent", "none", {"-silent"}, "", 1},
        {"no box, exact setup: no alert", "none", {"-setup"}, "", 1},
        {"clean", "standard", {"-clean", "-force"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun result = run(c.boxes, c.switches, c.script);
        EXPECT_EQ(result.status, c.status) << result.out;
    }
}

TEST_F(UpdaterProgramTest, ASecondInstanceIsToldAndCleanLetsTheNextRunGo)
{
    sem_t* held = sem_open(m_lock.c_str(), O_CREAT | O_EXCL, 0777, 511);
    ASSERT_NE(held, SEM_FAILED);
    sem_close(held);
    EXPECT_EQ(run("standard", {}, "alert \"Ok\"\n").status, 1);
    EXPECT_EQ(run("standard", {"-clean"}, "").status, 0);
    EXPECT_EQ(run("standard", {"-setup"}, "").status, 0);
}

// The lock is the machine's, not a session's: while an updater of another login session (another user's) holds it,
// an updater here is refused (its alert answered), names the holder and erases nothing; root's "-clean" removes a
// lock so left.
TEST_F(UpdaterProgramTest, AnUpdaterOfAnotherSessionKeepsThisOneOffTheFlash)
{
    ASSERT_EQ(getuid(), 0u) << "the other session's updater runs as another user";
    int ready[2], done[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    const pid_t other = fork();
    if (other == 0) {
        close(done[1]);
        CKvExclusiveMutex theirs(m_lock);
        char byte = 0;
        if (setsid() < 0 || setgid(65534) != 0 || setuid(65534) != 0 || !theirs.Take() || write(ready[1], "R", 1) != 1)
            _exit(1);
        (void)!read(done[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(done[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    ProgramRun refused = run("safe", {"-force"}, "alert \"Ok\"\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("belongs to user 65534"), std::string::npos) << refused.out;
    EXPECT_EQ(refused.out.find("Erasing"), std::string::npos) << refused.out;

    close(done[1]);
    int status = -1;
    ASSERT_EQ(waitpid(other, &status, 0), other);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("standard", {"-clean"}, "").status, 0);
    EXPECT_EQ(sem_open(m_lock.c_str(), 0), SEM_FAILED) << "the other session's lock is gone";
}

}  // namespace
