// mpeg2i: command-line front end of the MPEG-2 intra codec library for tests, benchmarks and users.
#include "CommandUsage.h"
#include "Mpeg2iCommand.h"

#include <string>

// Answers a help request or hands the words after the command name to the registered command of
// that name, whose return value becomes the exit status. Help is tested before the lookup, so it
// needs no valid command.
int main(int argc, char** argv)
{
    using namespace mpeg2i;
    const CommandUsage usage(argv[0], "COMMAND [OPTIONS] OPERANDS\n  (--help: the commands and their options)");
    if (argc < 2)
        return usage.wrong();
    if (CommandUsage::asked(argc, argv)) {
        usage.help();
        PrintCommands(usage.name().c_str());
        return kExitOk;
    }
    for (const Command* command : Commands()) {
        if (command->name != std::string(argv[1]))
            continue;
        Arguments arguments;
        std::string error;
        // Skips the program and command names: six words in argv leave four to parse.
        if (!ParseArguments(*command, argc - 2, argv + 2, &arguments, &error))
            return usage.wrong(std::string(command->name) + ": " + error);
        return command->run(arguments);
    }
    return usage.wrong(std::string("unknown command ") + argv[1]);
}
