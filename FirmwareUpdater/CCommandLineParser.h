// The updater's switches: arguments after the program path that begin with "-", compared without the dash and
// without regard to case.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

class CCommandLineParser {
public:
    explicit CCommandLineParser(std::vector<std::string> arguments);

    bool switchExists(const char* name) const;
    // Switches that name none of the updater's.
    std::vector<std::string> unknownSwitches() const;

    // What the command line asks for before any window or box is touched: the usage on `out` for "--help" or "-h"
    // (status 0) and for "-help" (status 248); unknown switches named with the usage on `errors` (status 2); none
    // when the update is to run.
    std::optional<int> exitStatusWithoutRunning(FILE* out, FILE* errors) const;

    // The flag word of the switches into `flags`; false after printing the usage on `out` for "-help".
    bool _AnalyzeCommandLine(int& flags, FILE* out) const;

    static constexpr int kExitHelp = 248;  // -8 as an 8-bit status
    static constexpr int kExitUsage = 2;

private:
    std::vector<std::string> m_arguments;
};
