// Command registry, option parsing against each command's table, and --help.
#include "CommandOpening.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace mpeg2i {

namespace {
// Gathers the commands that register themselves, checks a command line against the chosen
// command's option table, and prints help from that same table. Registration fills one shared
// list, which Commands hands out for lookup and help. ParseArguments sorts words into options and
// operands in one pass, then checks what is absent.
std::vector<const Command*>& Registry()
{
    // Being local, the list is built on first use, so registrations from static objects in other
    // sources work whatever order those are initialised in.
    static std::vector<const Command*> commands;
    return commands;
}
} // namespace

// Only the address is kept, so the Command must outlive every use of the registry.
CommandRegistration::CommandRegistration(const Command& command) { Registry().push_back(&command); }

const std::vector<const Command*>& Commands() { return Registry(); }

bool ParseArguments(const Command& command, int argc, char** argv, Arguments* out, std::string* error)
{
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-" or an empty word counts as an operand, since both are shorter than two
        // characters.
        if (word.size() < 2 || word[0] != '-') {
            out->operands.push_back(word);
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& option : command.options) {
            if (word == option.flag)
                spec = &option;
        }
        if (spec == nullptr) {
            *error = "unknown option " + word;
            return false;
        }
        if (spec->argument == nullptr) {
            out->options[word] = "";
        } else if (i + 1 < argc) {
            // The next word is taken whatever it looks like: in "-s -t", "-t" becomes the value of
            // "-s". A repeated option keeps its last value.
            out->options[word] = argv[++i];
        } else {
            *error = "option " + word + " needs " + spec->argument;
            return false;
        }
    }
    // Defaults are not filled in: an option left out stays absent from out->options, so the
    // command has to test has() before reading it.
    for (const OptionSpec& option : command.options) {
        if (option.argument != nullptr && option.defaultValue == nullptr && !out->has(option.flag)) {
            *error = std::string("option ") + option.flag + " " + option.argument + " is required";
            return false;
        }
    }
    if (out->operands.size() != command.operandCount) {
        *error = std::string("expected ") + command.operands;
        return false;
    }
    return true;
}

void PrintCommands(const char* program)
{
    for (const Command* command : Commands()) {
        std::printf("\n%s %s %s\n  %s\n", program, command->name, command->operands, command->summary);
        for (const OptionSpec& option : command->options) {
            std::string head = std::string(option.flag) + (option.argument != nullptr ? std::string(" ") + option.argument : "");
            std::printf("  %-22s %s", head.c_str(), option.help);
            if (option.range != nullptr)
                std::printf(" (%s)", option.range);
            // With " [required]" the null defaultValue is a surplus argument, which printf
            // ignores.
            if (option.argument != nullptr)
                std::printf(option.defaultValue != nullptr ? " [default: %s]" : " [required]", option.defaultValue);
            std::printf("\n");
        }
    }
}

int CommandFailure(const char* command, const std::string& message, int status)
{
    std::fprintf(stderr, "mpeg2i %s: %s\n", command, message.c_str());
    return status;
}

void RemovePartialOutput(const std::string& path)
{
    // The error_code overload returns false rather than throwing when the path does not exist.
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored))
        std::remove(path.c_str());
}

} // namespace mpeg2i
