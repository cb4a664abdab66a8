// The switches as the flag word takes them: silent wins over verify, clean replaces everything, any case matches,
// help prints the usage, and unknown switches are named and ignored.
#include "CCallbackForUI.h"
#include "CCommandLineParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool accepted;
    int flags;
    std::string out;
    std::string errors;
};

std::string contents(FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += char(c);
    std::fclose(file);
    return text;
}

Parsed parse(std::vector<std::string> switches)
{
    switches.insert(switches.begin(), "/usr/bin/hl40-firmware-updater");
    FILE* out = std::tmpfile();
    FILE* errors = std::tmpfile();
    Parsed parsed{};
    parsed.flags = -1;
    parsed.accepted = CCommandLineParser(switches)._AnalyzeCommandLine(parsed.flags, out, errors);
    parsed.out = contents(out);
    parsed.errors = contents(errors);
    return parsed;
}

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
        EXPECT_EQ(parsed.errors, "");
    }
}

TEST(SwitchTest, HelpInAnyCasePrintsTheUsageAndRunsNothing)
{
    for (const char* help : {"-help", "-HELP", "-Help"}) {
        Parsed parsed = parse({"-silent", help});
        EXPECT_FALSE(parsed.accepted);
        EXPECT_EQ(parsed.out.substr(0, parsed.out.find('\n')),
                  "#kvFirmwareUpdater [-help | -silent | -setup ] [-verify] [-force] [-clean]");
        EXPECT_NE(parsed.out.find("No Switch: Mode Automatic.\n"), std::string::npos);
        EXPECT_EQ(std::count(parsed.out.begin(), parsed.out.end(), '\n'), 8);
    }
}

TEST(SwitchTest, AnUnknownSwitchIsNamedOnStandardErrorAndIgnored)
{
    Parsed parsed = parse({"-frobnicate", "-force", "-"});
    EXPECT_TRUE(parsed.accepted);
    EXPECT_EQ(parsed.flags, kUserFlagAutomatic | kUserFlagForce);
    EXPECT_EQ(parsed.errors, "hl40-firmware-updater: unknown switch -frobnicate ignored\n"
                             "hl40-firmware-updater: unknown switch - ignored\n");
}

}  // namespace
