// hl40-agent-launcher: starts the user's agent and keeps it running where no systemd user manager does.
#include <LaunchServices/AgentLauncher.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Option {
    const char* name;
    const char* help;
    const char* defaultValue;
};

const Option kOptions[] = {
    {"--agent=PATH", "the agent's program", "hl40-agent beside this launcher"},
    {"--help", "print this table", ""},
};

void printHelp(std::FILE* out)
{
    std::fprintf(out, "usage: hl40-agent-launcher [options] [-- agent arguments]\n");
    for (const Option& option : kOptions)
        std::fprintf(out, "  %-14s %s%s%s\n", option.name, option.help, option.defaultValue[0] ? "; default: " : "",
                     option.defaultValue);
}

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
    std::string agent = agentBesideThisProgram();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) {
            arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (!std::strncmp(argv[i], "--agent=", 8) && argv[i][8]) {
            agent = argv[i] + 8;
        } else {
            const bool asked = std::strcmp(argv[i], "--help") == 0;
            printHelp(asked ? stdout : stderr);
            return asked ? 0 : 2;
        }
    }
    return LaunchServices::AgentLauncher(agent, arguments).run();
}
