// Child programs through posix_spawn.
#include "ChildProcess.h"

#include <Machine/LibraryFolder.h>
#include <Security/Authorization.h>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Turns a Start into a posix_spawn call: file actions wire up standard input and output,
// attributes settle the user ids, and the string lists become null-terminated pointer arrays.
extern char** environ;

namespace Security {
namespace {

// The pointers borrow from strings, which must outlive the result and stay unchanged.
std::vector<char*> pointers(const std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (const std::string& text : strings)
        result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string libexecPath(const char* name)
{
    // The address of a function in this library tells which folder it was loaded from; that folder
    // must end in a slash for the join to work.
    return Machine::libraryFolder(reinterpret_cast<const void*>(&AuthorizationCreate)) + "../libexec/" + name;
}

bool spawn(const Start& start, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child a copy without close-on-exec, so a pipe end opened with O_CLOEXEC
    // survives as its standard stream.
    if (start.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (start.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.output, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The effective ids become the real ones, and exec makes them the saved ones too.
    if (start.asRealUser)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_RESETIDS);
    int error = posix_spawn(&pid, start.argv[0].c_str(), &actions, &attributes, pointers(start.argv).data(),
                            pointers(start.environment).data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself; on failure pid holds no usable value.
    return error == 0;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry)
        variables.emplace_back(*entry);
    return variables;
}

}  // namespace Security
