// mpeg2i: command-line front end of the MPEG-2 intra codec library for tests, benchmarks and users.
#include "Mpeg2iCommand.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    using namespace mpeg2i;
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintHelp(argv[0]);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    for (const Command* command : Commands()) {
        if (command->name != std::string(argv[1]))
            continue;
        Arguments arguments;
        std::string error;
        if (!ParseArguments(*command, argc - 2, argv + 2, &arguments, &error)) {
            std::fprintf(stderr, "%s %s: %s (see %s --help)\n", argv[0], command->name, error.c_str(), argv[0]);
            return kExitUsage;
        }
        return command->run(arguments);
    }
    std::fprintf(stderr, "%s: unknown command %s (see %s --help)\n", argv[0], argv[1], argv[0]);
    return kExitUsage;
}
