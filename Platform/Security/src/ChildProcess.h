// Starting the programs Authorization Services run: the privileged launcher and tool, the helper, the dialog.
#pragma once

#include <MacTypes.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Security {

struct Start {
    std::vector<std::string> argv;  // argv[0] is the program's absolute path
    std::vector<std::string> environment;
    int input = -1;   // the standard input's descriptor, or -1 for /dev/null
    int status = -1;  // given to the program as kLauncherStatusDescriptor, or -1
    int output = -1;  // the standard output's descriptor, or -1 to keep this process's
};

// "<folder of libSecurity.so>/../libexec/<name>": the package's helper programs, installed beside the libraries.
std::string libexecPath(const char* name);

// Starts the program, never through a shell.
bool spawn(Start& start, pid_t& pid);

// This process's environment.
std::vector<std::string> currentEnvironment();

struct Finished {
    OSStatus status;     // the last status the program reported, or the default given
    std::string output;  // what it wrote on standard output
    int exitStatus = -1; // -1 when it did not start or ended by a signal
};

// Runs the program to its end with `input` (at most 16 KB) on its standard input, taking its status and output.
Finished runToEnd(Start start, const std::string& input, OSStatus unreported);

}  // namespace Security
