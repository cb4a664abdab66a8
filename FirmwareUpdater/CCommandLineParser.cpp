/*
 * Turns the program's arguments into either an exit status or a flag word.
 * exitStatusWithoutRunning is meant to come first: it answers help requests and refuses unknown
 * switches. _AnalyzeCommandLine then maps the remaining switches to flags and does not itself look
 * for unknown ones. Both rest on switchExists, and arguments without a leading dash are ignored
 * throughout.
 */
#include "CCommandLineParser.h"

#include "CCallbackForUI.h"

#include <strings.h>

namespace {

// A switch missing from this list is refused as unknown, even if _AnalyzeCommandLine handles it,
// so a new switch has to be added in both places.
const char* const kSwitches[] = {"HELP", "SILENT", "SETUP", "VERIFY", "FORCE", "CLEAN"};

const char* const kUsage[] = {
    "#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]",
    "where:",
    "   -silent : Don't ask question, current firmaware will be updated.",
    "   -setup : Run from setup program. Ask questions and show progress.",
    "   -verify : Verify(read back) the bitstream after update.",
    "   -force : Update even if already up to date.",
    "   -clean: remove the semaphore that prevents multiple instance of the application.",
    "No Switch: Mode Automatic.",
};

bool isSwitch(const std::string& argument)
{
    return !argument.empty() && argument[0] == '-';
}

void printUsage(FILE* file)
{
    for (const char* line : kUsage)
        std::fprintf(file, "%s\n", line);
    std::fflush(file);
}

}  // namespace

CCommandLineParser::CCommandLineParser(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments))
{
}

bool CCommandLineParser::switchExists(const char* name) const
{
    // Index 0 is the program path. The whole name must match apart from case: "-Setup" is found as
    // SETUP, "-set" is not.
    for (size_t i = 1; i < m_arguments.size(); ++i) {
        if (isSwitch(m_arguments[i]) && strcasecmp(m_arguments[i].c_str() + 1, name) == 0)
            return true;
    }
    return false;
}

std::vector<std::string> CCommandLineParser::unknownSwitches() const
{
    std::vector<std::string> unknown;
    for (size_t i = 1; i < m_arguments.size(); ++i) {
        if (!isSwitch(m_arguments[i]))
            continue;
        // A lone "-" counts as a switch with an empty name, matches nothing and ends up in the
        // unknown list.
        bool known = false;
        for (const char* name : kSwitches)
            known = known || strcasecmp(m_arguments[i].c_str() + 1, name) == 0;
        if (!known)
            unknown.push_back(m_arguments[i]);
    }
    return unknown;
}

std::optional<int> CCommandLineParser::exitStatusWithoutRunning(FILE* out, FILE* errors) const
{
    for (size_t i = 1; i < m_arguments.size(); ++i) {
        // These two spellings have to be tested before the unknown switches, because neither is in
        // kSwitches and both would be refused there. They win over any other argument and, unlike
        // the listed switches, are case-sensitive.
        if (m_arguments[i] == "--help" || m_arguments[i] == "-h") {
            printUsage(out);
            return 0;
        }
    }
    // A switch it does not know may be a mistyped "-setup": the updater flashes nothing on a guess.
    std::vector<std::string> unknown = unknownSwitches();
    for (const std::string& name : unknown)
        std::fprintf(errors, "hl40-firmware-updater: unknown switch %s\n", name.c_str());
    if (!unknown.empty()) {
        printUsage(errors);
        return kExitUsage;
    }
    if (switchExists("HELP")) {
        printUsage(out);
        return kExitHelp;
    }
    return std::nullopt;
}

bool CCommandLineParser::_AnalyzeCommandLine(int& flags, FILE* out) const
{
    // On this path the caller's flag word is left untouched.
    if (switchExists("HELP")) {
        printUsage(out);
        return false;
    }
    flags = 0;
    // Silent includes the setup flag and takes precedence when both switches are given. Automatic
    // is set only when none of the three is present.
    if (switchExists("SILENT"))
        flags |= kUserFlagSetup | kUserFlagSilent;
    else if (switchExists("SETUP"))
        flags |= kUserFlagSetup;
    else if (switchExists("VERIFY"))
        flags |= kUserFlagVerify;
    else
        flags |= kUserFlagAutomatic;
    if (switchExists("FORCE"))
        flags |= kUserFlagForce;
    // This assigns instead of adding, so "-silent -force -clean" yields the clean flags alone.
    if (switchExists("CLEAN"))
        flags = kUserFlagsClean;
    return true;
}
