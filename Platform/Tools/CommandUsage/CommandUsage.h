// How a command-line program answers for its arguments: "--help" (or "-h") prints its usage on standard output
// and it ends with 0; a bad or missing argument prints the usage on standard error and it ends with 2. The usage
// names the program as it was run.
#pragma once

#include <optional>
#include <string>

class CommandUsage {
public:
    // `synopsis`: what follows the program's name, lines after the first indented by the caller.
    CommandUsage(const char* argv0, std::string synopsis);

    // Whether the first argument asks for the usage.
    static bool asked(int argc, const char* const* argv);
    // Whether any argument asks for the usage: for programs whose every argument is an option or a file.
    static bool askedAnywhere(int argc, const char* const* argv);
    // Whether an argument looks like an option ("-x", "--x"), which a program taking a path must not read as one.
    static bool looksLikeOption(const char* argument);
    // The whole text as a decimal integer from `lowest` to `highest`; none for anything else ("x", "5s", "").
    static std::optional<long long> integer(const char* text, long long lowest, long long highest);
    // For a program with windows, before it makes any (so also without a display): the usage asked anywhere
    // (status 0), or an argument of the form "--name", which none of them takes (status 2); none to go on. Their
    // other arguments are files to open and "-key value" defaults.
    std::optional<int> answerBeforeWindows(int argc, const char* const* argv) const;
    // Prints the usage on standard output: 0, the status to end with.
    int help() const;
    // Prints `why` (when given) and the usage on standard error: 2, the status to end with.
    int wrong(const std::string& why = std::string()) const;
    const std::string& name() const { return m_name; }

private:
    std::string m_name, m_text;
};
