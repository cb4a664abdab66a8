// The mpeg2i tool's commands: each declares its options in one table (help, default, range) and registers itself.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace mpeg2i {

struct OptionSpec {
    const char* flag;         // "-s"
    const char* argument;     // "WIDTHxHEIGHT", or null for a switch
    const char* help;
    const char* defaultValue; // shown in --help; null when the option is required
    const char* range;        // shown in --help; null when any value is taken
};

// Parsed command line: option values by flag ("" for a switch that is set) and the operands in order.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    bool has(const std::string& flag) const { return options.count(flag) != 0; }
};

struct Command {
    const char* name;
    const char* operands; // "IN OUT"
    const char* summary;
    std::vector<OptionSpec> options;
    size_t operandCount;
    int (*run)(const Arguments& arguments);
};

// Commands register themselves at start-up, so a new command is one new source file.
struct CommandRegistration {
    explicit CommandRegistration(const Command& command);
};
const std::vector<const Command*>& Commands();

// Parses argv against the command's table; false with a message in `error` for an unknown or incomplete option.
bool ParseArguments(const Command& command, int argc, char** argv, Arguments* out, std::string* error);
// Each command with its operands and options, on standard output: the help after the usage line.
void PrintCommands(const char* program);

// Removes a half-written output; a device or a pipe given as OUT (/dev/null) is left alone.
void RemovePartialOutput(const std::string& path);

// Exit statuses of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

} // namespace mpeg2i
