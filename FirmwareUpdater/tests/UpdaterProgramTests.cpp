// The program as a person or the installer runs it, on its own emulated machine, answered by script: what ends
// it, and with which status.
#include <Hl40Testing/ScriptedProgram.h>

#include <gtest/gtest.h>

#include <semaphore.h>
#include <fcntl.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Hl40Testing::ProgramRun;

class UpdaterProgramTest : public testing::Test {
protected:
    void SetUp() override { sem_unlink("/VlnUpdtr"); }
    void TearDown() override { sem_unlink("/VlnUpdtr"); }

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
};

TEST_F(UpdaterProgramTest, HelpPrintsTheUsageAndEndsWith248)
{
    ProgramRun result = run("none", {"-HELP"}, "");
    EXPECT_EQ(result.status, 248);
    EXPECT_NE(result.out.find("#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]"),
              std::string::npos);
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
        {"an unknown switch is ignored", "standard", {"-bogus", "-setup"}, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun result = run(c.boxes, c.switches, c.script);
        EXPECT_EQ(result.status, c.status) << result.out;
    }
}

TEST_F(UpdaterProgramTest, ASecondInstanceIsToldAndCleanLetsTheNextRunGo)
{
    sem_t* held = sem_open("/VlnUpdtr", O_CREAT | O_EXCL, 0777, 511);
    ASSERT_NE(held, SEM_FAILED);
    sem_close(held);
    EXPECT_EQ(run("standard", {}, "alert \"Ok\"\n").status, 1);
    EXPECT_EQ(run("standard", {"-clean"}, "").status, 0);
    EXPECT_EQ(run("standard", {"-setup"}, "").status, 0);
}

}  // namespace
