// The settings agent, com.velnor.kdt.Agent: started at log-in by the user's agent unit, reads no arguments.
#include "Agent.h"
#include "CommandUsage.h"

int main(int argc, const char* argv[])
{
    const CommandUsage usage(argv[0], "\n  The settings agent: started at log-in by the user's agent unit; runs until SIGTERM, SIGINT or SIGHUP.");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc > 1)
        return usage.wrong(std::string("no argument is taken: ") + argv[1]);
    return RunAgent();
}
