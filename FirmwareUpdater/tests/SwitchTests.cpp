// The switches as the flag word takes them: silent wins over verify, clean replaces everything, any case matches,
// help prints the usage, and what the command line asks before anything runs.
#include "CCallbackForUI.h"
#include "CCommandLineParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool accepted;
    int flags;
    std::string out;
};

// Reads back everything written to the stream and closes it, so each stream can be passed here
// only once.
std::string contents(FILE* file)
{
    // The writer left the position at the end, and C requires a reposition between writing and
    // reading the same stream.
    std::rewind(file);
    std::string text;
    // An int, not a char, keeps a 0xFF byte distinct from EOF.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

Parsed parse(std::vector<std::string> switches)
{
    // The parser takes a whole argument list, program path first; the by-value parameter leaves
    // the caller's list unchanged.
    switches.insert(switches.begin(), "/usr/bin/hl40-firmware-updater");
    FILE* out = std::tmpfile();
    Parsed parsed{};
    // No expected flag word is -1, so a parser that leaves the word unset fails the comparison.
    parsed.flags = -1;
    parsed.accepted = CCommandLineParser(switches)._AnalyzeCommandLine(parsed.flags, out);
    parsed.out = contents(out);
    return parsed;
}

// "-force" adds its bit to the mode: alone it gives Automatic | Force, after "-setup" Setup |
// Force, while "-clean" with it still gives exactly kUserFlagsClean.
TEST(SwitchTest, TheFlagWordOfEachCombination)
{
    struct Case {
        std::vector<std::string> switches;
        int flags;
    } cases[] = {
        {{}, kUserFlagAutomatic},
        {{"-silent"}, 0x22},
        {{"-silent", "-verify"}, 0x22},
        {{"-setup"}, kUserFlagSetup},
        {{"-setup", "-force"}, kUserFlagSetup | kUserFlagForce},
        {{"-verify"}, kUserFlagVerify},
        {{"-VeRiFy", "-FORCE"}, kUserFlagVerify | kUserFlagForce},
        {{"-force"}, kUserFlagAutomatic | kUserFlagForce},
        {{"-clean", "-force"}, kUserFlagsClean},
        {{"silent", "force"}, kUserFlagAutomatic},  // no dash: not a switch
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.switches);
        EXPECT_TRUE(parsed.accepted);
        EXPECT_EQ(parsed.flags, c.flags) << testing::PrintToString(c.switches);
    }
}

TEST(SwitchTest, HelpInAnyCasePrintsTheUsageAndRunsNothing)
{
    for (const char* help : {"-help", "-HELP", "-Help"}) {
        Parsed parsed = parse({"-silent", help});
        EXPECT_FALSE(parsed.accepted);
        // Compares the first line alone; without a newline, find gives npos and substr returns the
        // whole text.
        EXPECT_EQ(parsed.out.substr(0, parsed.out.find('\n')),
                  "#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]");
        EXPECT_NE(parsed.out.find("No Switch: Mode Automatic.\n"), std::string::npos);
        // Pins the usage to eight lines, the first included.
        EXPECT_EQ(std::count(parsed.out.begin(), parsed.out.end(), '\n'), 8);
    }
}

// "--help" wins wherever it stands; an unknown switch (a lone dash too) is named, with the usage, and ends the run.
TEST(SwitchTest, WhatEndsTheProgramBeforeItRuns)
{
    struct Case {
        std::vector<std::string> switches;
        // nullopt lets the run go ahead; otherwise this is the exit status: 0 for "--help" and
        // "-h", 248 for "-Help", 2 for an unknown switch, even beside "-help".
        std::optional<int> status;
        const char* out;  // the start of each stream
        const char* errors;
    } cases[] = {
        {{"-force"}, std::nullopt, "", ""},
        {{"silent", "force"}, std::nullopt, "", ""},
        {{"-silent", "--help", "-bogus"}, 0, "#kvFirmwareUpdater", ""},
        {{"-h"}, 0, "#kvFirmwareUpdater", ""},
        {{"-Help"}, 248, "#kvFirmwareUpdater", ""},
        {{"-frobnicate", "-force", "-"}, 2, "",
         "hl40-firmware-updater: unknown switch -frobnicate\nhl40-firmware-updater: unknown switch -\n#kvFirmwareUpdater"},
        {{"-help", "--verify"}, 2, "", "hl40-firmware-updater: unknown switch --verify\n#kvFirmwareUpdater"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.switches));
        std::vector<std::string> arguments = c.switches;
        arguments.insert(arguments.begin(), "hl40-firmware-updater");
        FILE* out = std::tmpfile();
        FILE* errors = std::tmpfile();
        EXPECT_EQ(CCommandLineParser(arguments).exitStatusWithoutRunning(out, errors), c.status);
        // rfind limited to position 0 can match only at the start, so this tests a prefix and
        // ignores what follows.
        EXPECT_EQ(contents(out).rfind(c.out, 0), 0u);
        EXPECT_EQ(contents(errors).rfind(c.errors, 0), 0u);
    }
}

}  // namespace
