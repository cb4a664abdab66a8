// Launches by path, and the agent launcher: starts, restarts on failure only, restarts on request, stops at
// log-out. The launcher and the stand-in agent are real processes; each wait is bounded.
#include "LauncherTestSupport.h"

#include <LaunchServices/AgentLauncher.h>
#include <LaunchServices/Launch.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using LauncherTest::readFile;

std::string testName()
{
    return std::string("launchservices_tests.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// The bundle has no Info.plist, so the program is found by the folder's name. The trailing slash
// and the shell characters check that the path is trimmed and that no shell expands the arguments.
TEST(Launch, AnApplicationStartsByItsBundlePathWithItsArgumentsAsGiven)
{
    LauncherTest::Launcher launcher(testName());
    std::filesystem::path macos = launcher.folder / "Stand In.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(macos);
    std::filesystem::copy_file(HL40_STAND_IN_AGENT, macos / "Stand In");
    std::string error;
    pid_t pid = LaunchServices::launchApplication((launcher.folder / "Stand In.app").string() + "/",
                                                  {launcher.record.string(), "0", "exit", "$(touch x); y"}, error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_TRUE(launcher.recordBecomes("start 0 exit $(touch x); y\n")) << readFile(launcher.record);

    // A path that is no directory is spawned as it stands, so the error names the path itself.
    EXPECT_EQ(LaunchServices::launchApplication((launcher.folder / "Missing.app").string(), {}, error), -1);
    EXPECT_NE(error.find("Missing.app"), std::string::npos);
}

// As the firmware updater's bundle is laid out: its program has a name of its own, which Info.plist gives.
TEST(Launch, AnApplicationWhoseInfoNamesItsProgramStartsThatProgram)
{
    // No program bears the bundle's own name here, so the fallback path would fail: a start proves
    // that Info.plist was read.
    LauncherTest::Launcher launcher(testName());
    std::filesystem::path contents = launcher.folder / "Velnor HL40 Firmware Updater.app" / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::filesystem::copy_file(HL40_STAND_IN_AGENT, contents / "MacOS" / "hl40-firmware-updater");
    std::ofstream(contents / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleExecutable</key><string>hl40-firmware-updater</string>\n</dict>\n</plist>\n";
    std::string error;
    pid_t pid = LaunchServices::launchApplication((contents.parent_path()).string(),
                                                  {launcher.record.string(), "0", "exit"}, error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_TRUE(launcher.recordBecomes("start 0 exit\n")) << readFile(launcher.record);
}

TEST(Launch, TheLauncherRestartsAFailingAgentAndStopsItAtLogOut)
{
    LauncherTest::Launcher launcher(testName());
    ASSERT_TRUE(launcher.start("2", "wait"));
    // The first run finds 0 earlier starts and the second finds 1, both below 2, so they exit with
    // 1; the third finds 2 and waits. Three starts stay within the launcher's limit of five.
    ASSERT_TRUE(launcher.recordBecomes("start 2 wait\nstart 2 wait\nstart 2 wait\n")) << readFile(launcher.record);
    int status = launcher.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // No fourth start follows "stop": the launcher ended with its agent.
    EXPECT_EQ(readFile(launcher.record), "start 2 wait\nstart 2 wait\nstart 2 wait\nstop\n");
}

TEST(Launch, ARestartRequestReachesTheUsersLauncher)
{
    LauncherTest::Launcher launcher(testName());
    ASSERT_TRUE(launcher.start("0", "wait"));
    // The agent installs its SIGTERM handler before it records its start, so once this line is
    // there a stop is sure to be recorded.
    ASSERT_TRUE(launcher.recordBecomes("start 0 wait\n"));
    std::string error;
    ASSERT_TRUE(LaunchServices::restartUserAgent(error)) << error;  // it holds its lock before it starts the agent
    // The order is fixed because the launcher reaps the old agent before it starts the new one.
    EXPECT_TRUE(launcher.recordBecomes("start 0 wait\nstop\nstart 0 wait\n")) << readFile(launcher.record);

    // A second launcher for the same user does not start.
    std::string agent = std::string("--agent=") + HL40_STAND_IN_AGENT;
    const char* argv[] = {HL40_AGENT_LAUNCHER, agent.c_str(), nullptr};
    pid_t second = -1;
    // It inherits the same XDG_RUNTIME_DIR, meets the held lock and returns 1 before starting an
    // agent.
    ASSERT_EQ(posix_spawn(&second, HL40_AGENT_LAUNCHER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = -1;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(AgentLauncher, OnlyAFailedEndIsRestarted)
{
    struct Case {
        int status;
        bool failure;
    };
    // Raw Linux wait statuses: an exit code sits in the second byte, so 0x0100 is exit 1, and a
    // bare signal number means death by that signal.
    const Case cases[] = {
        {0x0000, false},  // exit 0
        {0x0100, true},   // exit 1
        {SIGTERM, false},  // log-out
        {SIGINT, false},
        {SIGHUP, false},
        {SIGPIPE, false},
        {SIGSEGV, true},
        {SIGKILL, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchServices::AgentLauncher::isFailure(c.status), c.failure) << c.status;
}

}  // namespace
