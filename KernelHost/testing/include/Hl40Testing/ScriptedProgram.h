// A package program run by a test as a child process, offscreen and on its own emulated machine (not the kernel
// host daemon's), its window answered by a script: what it printed and how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace Hl40Testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit
    std::string out;  // standard output and error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs `path` with `arguments` and waits for it to end. HL40_BOXES is `boxes` and HL40_SCRIPT `scriptPath`, beside
// the further `environment`; its standard output and error are written to `outPath`, then read back. It runs as
// `uid`: a child that cannot become that user exits with 126. Another user runs it from a temporary copy of the
// build tree's libraries and the bundle or file it lies in (as of each path of the build tree that
// `environment` names), which every user reaches.
ProgramRun runScriptedProgram(const std::string& path, std::vector<std::string> arguments, const std::string& boxes,
                              const std::string& scriptPath, const std::string& outPath,
                              const Environment& environment = {}, uid_t uid = 0);

}  // namespace Hl40Testing
