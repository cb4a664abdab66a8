// For tests that watch the agent launcher: a launcher of the stand-in agent in a folder of the test's own, the
// record the agent keeps, and bounded waits for what other processes do.
#pragma once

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
#include <string>
#include <thread>

extern char** environ;

namespace LauncherTest {

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Polls for something another process does, for at most ten seconds.
inline bool eventually(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A private runtime folder (XDG_RUNTIME_DIR, so that the launcher's lock is this test's) and, on request, a
// launcher running the stand-in agent, which records to "record" there. Everything ends with the object.
class Launcher {
public:
    explicit Launcher(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + "." + std::to_string(getpid()))),
          record(folder / "record")
    {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~Launcher()
    {
        if (pid > 0)
            stop();  // the launcher takes its agent with it
        unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(folder);
    }

    // The stand-in agent fails `failures` times, then exits ("exit") or waits for SIGTERM ("wait").
    bool start(const char* failures, const char* after)
    {
        std::string agent = std::string("--agent=") + HL40_STAND_IN_AGENT;
        const char* argv[] = {HL40_AGENT_LAUNCHER, agent.c_str(), "--", record.c_str(), failures, after, nullptr};
        return posix_spawn(&pid, HL40_AGENT_LAUNCHER, nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    }

    // Logs out: the launcher's wait status.
    int stop()
    {
        kill(pid, SIGTERM);
        int status = -1;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

    bool recordBecomes(const std::string& text) const
    {
        return eventually([&] { return readFile(record) == text; });
    }

    const std::filesystem::path folder;
    const std::filesystem::path record;
    pid_t pid = -1;
};

}  // namespace LauncherTest
