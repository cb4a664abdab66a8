// Child programs through posix_spawn, with the pipes Authorization Services talk to them by.
#include "ChildProcess.h"

#include "PrivilegedLauncher.h"

#include <Machine/LibraryFolder.h>
#include <Security/Authorization.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace Security {
namespace {

constexpr size_t kMaximumInput = 16 * 1024;

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::string readToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    return text;
}

}  // namespace

std::string libexecPath(const char* name)
{
    return Machine::libraryFolder(reinterpret_cast<const void*>(&AuthorizationCreate)) + "../libexec/" + name;
}

bool spawn(Start& start, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (start.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.output, STDOUT_FILENO);
    if (start.status >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.status, kLauncherStatusDescriptor);
    int error = posix_spawn(&pid, start.argv[0].c_str(), &actions, nullptr, pointers(start.argv).data(),
                            pointers(start.environment).data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        variables.emplace_back(*entry);
    return variables;
}

Finished runToEnd(Start start, const std::string& input, OSStatus unreported)
{
    Finished finished{unreported, {}, -1};
    int in[2], status[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return finished;
    if (pipe2(status, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return finished;
    }
    // The input is written whole before the program starts (it is far smaller than a pipe holds), so that a program
    // that ends without reading it cannot end this one by SIGPIPE.
    bool started = input.size() <= kMaximumInput && write(in[1], input.data(), input.size()) == ssize_t(input.size());
    close(in[1]);
    start.input = in[0];
    start.status = status[1];
    start.output = out[1];
    pid_t pid = 0;
    started = started && spawn(start, pid);
    close(in[0]);
    close(status[1]);
    close(out[1]);
    if (started) {
        finished.output = readToEnd(out[0]);
        std::string reported = readToEnd(status[0]);
        if (reported.size() >= sizeof(OSStatus))
            std::memcpy(&finished.status, reported.data() + reported.size() - sizeof(OSStatus), sizeof(OSStatus));
        int exitStatus = 0;
        if (waitpid(pid, &exitStatus, 0) == pid && WIFEXITED(exitStatus))
            finished.exitStatus = WEXITSTATUS(exitStatus);
    }
    close(status[0]);
    close(out[0]);
    return finished;
}

}  // namespace Security
