/*
 * Runs a command line through the shell and gathers its standard output as raw bytes; a pipe that
 * cannot be opened gives an empty result.
 */
#include <Hl40Testing/CommandOutput.h>

#include <cstdio>

namespace Hl40Testing {

std::vector<uint8_t> commandOutput(const std::string& command)
{
    std::vector<uint8_t> bytes;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return bytes;
    uint8_t chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    pclose(pipe);
    return bytes;
}

}  // namespace Hl40Testing
