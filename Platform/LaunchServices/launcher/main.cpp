// hl40-agent-launcher: starts the user's agent and keeps it running where no systemd user manager does.
#include "CommandUsage.h"

#include <LaunchServices/AgentLauncher.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The agent installed beside this program, found from the program's own location.
std::string agentBesideThisProgram()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string self(path, size_t(length));
    return self.substr(0, self.rfind('/') + 1) + "hl40-agent";
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "[--agent=PATH] [-- AGENT-ARGUMENTS]\n"
                                      "  --agent=PATH  the agent's program; default: hl40-agent beside this launcher");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    std::string agent = agentBesideThisProgram();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (std::strncmp(argv[i], "--agent=", 8) || !argv[i][8])
            return usage.wrong(std::string("unknown argument ") + argv[i]);
        agent = argv[i] + 8;
    }
    return LaunchServices::AgentLauncher(agent, arguments).run();
}
