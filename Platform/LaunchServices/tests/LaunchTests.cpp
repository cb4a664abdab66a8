// Launches by path, and the agent launcher: starts, restarts on failure only, restarts on request, stops at
// log-out. The launcher and the stand-in agent are real processes; each wait is bounded.
#include <LaunchServices/AgentLauncher.h>
#include <LaunchServices/Launch.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls for something another process does, for at most ten seconds.
bool eventually(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() /
                 ("launchservices_tests." + std::to_string(getpid()) + "." +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);  // this test's own launcher lock
        record = folder / "record";
    }
    void TearDown() override
    {
        if (launcher > 0) {
            kill(launcher, SIGKILL);
            waitpid(launcher, nullptr, 0);
        }
        unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(folder);
    }

    void startLauncher(const char* failures, const char* after)
    {
        std::string agent = std::string("--agent=") + HL40_STAND_IN_AGENT;
        const char* argv[] = {HL40_AGENT_LAUNCHER, agent.c_str(), "--", record.c_str(), failures, after, nullptr};
        ASSERT_EQ(posix_spawn(&launcher, HL40_AGENT_LAUNCHER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    }

    int stopLauncher()
    {
        kill(launcher, SIGTERM);
        int status = -1;
        waitpid(launcher, &status, 0);
        launcher = -1;
        return status;
    }

    std::filesystem::path folder;
    std::filesystem::path record;
    pid_t launcher = -1;
};

TEST_F(Launch, AnApplicationStartsByItsBundlePathWithItsArgumentsAsGiven)
{
    std::filesystem::path macos = folder / "Stand In.app" / "Contents" / "MacOS";
    std::filesystem::create_directories(macos);
    std::filesystem::copy_file(HL40_STAND_IN_AGENT, macos / "Stand In");
    std::string error;
    pid_t pid = LaunchServices::launchApplication((folder / "Stand In.app").string() + "/",
                                                  {record.string(), "0", "exit", "$(touch x); y"}, error);
    ASSERT_GT(pid, 0) << error;
    EXPECT_TRUE(eventually([&] { return readFile(record) == "start 0 exit $(touch x); y\n"; })) << readFile(record);

    EXPECT_EQ(LaunchServices::launchApplication((folder / "Missing.app").string(), {}, error), -1);
    EXPECT_NE(error.find("Missing.app"), std::string::npos);
}

TEST_F(Launch, TheLauncherRestartsAFailingAgentAndStopsItAtLogOut)
{
    startLauncher("2", "wait");
    ASSERT_TRUE(eventually([&] { return readFile(record) == "start 2 wait\nstart 2 wait\nstart 2 wait\n"; }))
        << readFile(record);
    int status = stopLauncher();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(record), "start 2 wait\nstart 2 wait\nstart 2 wait\nstop\n");
}

TEST_F(Launch, ARestartRequestReachesTheUsersLauncher)
{
    startLauncher("0", "wait");
    ASSERT_TRUE(eventually([&] { return readFile(record) == "start 0 wait\n"; }));
    std::string error;
    ASSERT_TRUE(LaunchServices::restartUserAgent(error)) << error;  // it holds its lock before it starts the agent
    EXPECT_TRUE(eventually([&] { return readFile(record) == "start 0 wait\nstop\nstart 0 wait\n"; }))
        << readFile(record);

    // A second launcher for the same user does not start.
    std::string agent = std::string("--agent=") + HL40_STAND_IN_AGENT;
    const char* argv[] = {HL40_AGENT_LAUNCHER, agent.c_str(), nullptr};
    pid_t second = -1;
    ASSERT_EQ(posix_spawn(&second, HL40_AGENT_LAUNCHER, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = -1;
    waitpid(second, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    stopLauncher();
}

TEST(AgentLauncher, OnlyAFailedEndIsRestarted)
{
    struct Case {
        int status;
        bool failure;
    };
    const Case cases[] = {
        {0x0000, false},      // exit 0
        {0x0100, true},       // exit 1
        {SIGTERM, false},     // log-out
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
