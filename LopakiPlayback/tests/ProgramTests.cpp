// The player as a program on its own machine, answered by script: with no movie its menu bar is on screen and
// Quit there ends it; an alert of its launch (a movie named on the command line that cannot be opened) is the
// script's to answer, after which the menu bar is still there.
#include <Hl40Testing/ScriptedProgram.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Hl40Testing::ProgramRun;

class PlayerProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lopaki-program-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    ProgramRun run(std::vector<std::string> arguments, const std::string& script)
    {
        const std::string scriptPath = (folder / "script").string(), outPath = (folder / "out").string();
        std::ofstream(scriptPath) << script;
        return Hl40Testing::runScriptedProgram(LOPAKI_PLAYBACK, std::move(arguments), "none", scriptPath, outPath,
                                               {{"HL40_PREFERENCES_ROOT", (folder / "root").string()}});
    }

    std::filesystem::path folder;
};

const std::string kQuitFromTheMenuBar = "wait window \"Velnor LoPaKi Playback\"\n"
                                        "choose \"Velnor LoPaKi Playback\" \"Quit Velnor LoPaKi Playback\"\n";

TEST_F(PlayerProgram, WithoutAMovieShowsItsMenuBarAndEndsWithQuit)
{
    ProgramRun result = run({}, kQuitFromTheMenuBar);
    EXPECT_EQ(result.status, 0) << result.out;
}

TEST_F(PlayerProgram, AnAlertOfTheLaunchIsAnsweredThenTheMenuBarStays)
{
    ProgramRun result = run({(folder / "missing.mov").string()}, "alert \"OK\"\n" + kQuitFromTheMenuBar);
    EXPECT_EQ(result.status, 0) << result.out;
}

}  // namespace
