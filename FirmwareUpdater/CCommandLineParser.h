// The updater's switches: arguments after the program path that begin with "-", compared without the dash and
// without regard to case.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CCommandLineParser {
public:
    explicit CCommandLineParser(std::vector<std::string> arguments);

    bool switchExists(const char* name) const;
    // Switches that name none of the updater's.
    std::vector<std::string> unknownSwitches() const;

    // The flag word of the switches into `flags`; false after printing the usage on `out` for "-help". Unknown
    // switches are named on `errors` and ignored.
    bool _AnalyzeCommandLine(int& flags, FILE* out, FILE* errors) const;

private:
    std::vector<std::string> m_arguments;
};
