// The options of ioreg, declared in one table that also gives the help text.
#pragma once

#include <string>
#include <vector>

struct IoregOptions {
    bool properties = false;
    bool help = false;
};

struct IoregOptionSpec {
    char shortName;
    const char* longName;
    bool IoregOptions::*flag;
    const char* help;
};

// Every option ioreg takes; the default of each is off.
extern const std::vector<IoregOptionSpec> kIoregOptions;

// The options the arguments (without the program name) ask for; false with a message for an unknown one.
bool parseIoregOptions(const std::vector<std::string>& arguments, IoregOptions& options, std::string& error);
// What follows "usage: ioreg" in its help: the synopsis, what it prints, and the options' table.
std::string ioregSynopsis();
