// How a command-line program answers for its arguments: "--help" (or "-h") prints its usage on standard output
// and it ends with 0; a bad or missing argument prints the usage on standard error and it ends with 2. The usage
// names the program as it was run.
#pragma once

#include <string>

class CommandUsage {
public:
    // `synopsis`: what follows the program's name, lines after the first indented by the caller.
    CommandUsage(const char* argv0, std::string synopsis);

    // Whether the first argument asks for the usage.
    static bool asked(int argc, const char* const* argv);
    // Prints the usage on standard output: 0, the status to end with.
    int help() const;
    // Prints `why` (when given) and the usage on standard error: 2, the status to end with.
    int wrong(const std::string& why = std::string()) const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name, m_text;
};
