// Starting the programs Authorization Services run: pkexec and the authentication agent.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace Security {

struct Start {
    std::vector<std::string> argv;  // argv[0] is the program's absolute path
    std::vector<std::string> environment;
    int input = -1;   // the standard input's descriptor, or -1 for /dev/null
    int output = -1;  // the standard output's descriptor, or -1 to keep this process's
    bool asRealUser = false;  // with the real user's ids in every place, in a process that has more
};

// "<folder of libSecurity.so>/../libexec/<name>": the package's helper programs, installed beside the libraries.
std::string libexecPath(const char* name);

// Starts the program, never through a shell.
bool spawn(const Start& start, pid_t& pid);

// This process's environment.
std::vector<std::string> currentEnvironment();

}  // namespace Security
