// mpeg2i: command-line front end of the MPEG-2 intra codec library for tests, benchmarks and users.
#include "Mpeg2iCommand.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A bad or missing argument: the usage on standard error, with where the whole help is.
int usageError(const char* program)
{
    std::fprintf(stderr, "usage: %s COMMAND [OPTIONS] OPERANDS (%s --help: the commands and their options)\n",
                 program, program);
    return mpeg2i::kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace mpeg2i;
    if (argc < 2)
        return usageError(argv[0]);
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintHelp(argv[0]);
        return kExitOk;
    }
    for (const Command* command : Commands()) {
        if (command->name != std::string(argv[1]))
            continue;
        Arguments arguments;
        std::string error;
        if (!ParseArguments(*command, argc - 2, argv + 2, &arguments, &error)) {
            std::fprintf(stderr, "%s %s: %s\n", argv[0], command->name, error.c_str());
            return usageError(argv[0]);
        }
        return command->run(arguments);
    }
    std::fprintf(stderr, "%s: unknown command %s\n", argv[0], argv[1]);
    return usageError(argv[0]);
}
