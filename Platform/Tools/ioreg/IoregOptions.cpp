// The options of ioreg.
#include "IoregOptions.h"

const std::vector<IoregOptionSpec> kIoregOptions = {
    {'l', "--properties", &IoregOptions::properties, "show the properties of every entry"},
    {'h', "--help", &IoregOptions::help, "print this help and exit"},
};

namespace {

const IoregOptionSpec* findOption(const std::string& argument)
{
    for (const IoregOptionSpec& option : kIoregOptions)
        if (argument == option.longName || argument == std::string("-") + option.shortName)
            return &option;
    return nullptr;
}

}  // namespace

// Stops at the first unknown argument; flags set by earlier ones stay set. Short options cannot be
// joined: "-lh" matches no row and is refused.
bool parseIoregOptions(const std::vector<std::string>& arguments, IoregOptions& options, std::string& error)
{
    for (const std::string& argument : arguments) {
        const IoregOptionSpec* option = findOption(argument);
        if (!option) {
            error = "unknown option '" + argument + "'";
            return false;
        }
        // The row holds a pointer to a member, so a new option needs no branch here.
        options.*(option->flag) = true;
    }
    return true;
}

std::string ioregSynopsis()
{
    std::string text = "[options]\n"
                       "Prints the I/O registry of an embedded machine, one line per entry with its class, indented by "
                       "depth.\nThe machine carries the boxes that HL40_BOXES names (comma-separated presets; default: "
                       "standard).\n\noptions (each off by default):";
    // Each row begins with its own line break and the last ends without one, since CommandUsage
    // adds it. Help starts at column 24: "  -h, --help" has 12 characters and gets 12 spaces,
    // while names of 24 or more get one.
    for (const IoregOptionSpec& option : kIoregOptions) {
        std::string names = std::string("  -") + option.shortName + ", " + option.longName;
        text += "\n" + names + std::string(names.size() < 24 ? 24 - names.size() : 1, ' ') + option.help;
    }
    return text;
}
