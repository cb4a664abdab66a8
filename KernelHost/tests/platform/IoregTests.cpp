// ioreg: its option table and the tree it prints.
#include "IoregOptions.h"
#include "RegistryPrinter.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <sstream>

// Checks the option parser against a table of argument lists, and the printed tree against a
// booted test machine with one service. The tree tests take the whole registry as one string and
// look for exact pieces of lines, so spacing and line ends are part of what they check. After each
// of them the machine must shut down with no kernel object left, so a test has to release whatever
// it takes.
TEST(IoregOptionsTest, ParsesTheTableAndRefusesUnknownOptions)
{
    struct Case {
        std::vector<std::string> arguments;
        bool ok;
        bool properties;
        bool help;
    };
    // Options combine, as in the row with --help and -l, and a bare l without its dash is refused.
    const Case cases[] = {
        {{}, true, false, false},
        {{"-l"}, true, true, false},
        {{"--properties"}, true, true, false},
        {{"-h"}, true, false, true},
        {{"--help", "-l"}, true, true, true},
        {{"-x"}, false, false, false},
        {{"l"}, false, false, false},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a flag set by one row cannot show up in the next.
        IoregOptions options;
        std::string error;
        EXPECT_EQ(parseIoregOptions(c.arguments, options, error), c.ok);
        EXPECT_EQ(options.properties, c.properties);
        EXPECT_EQ(options.help, c.help);
        // An error text must be there exactly when parsing fails.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST(IoregOptionsTest, HelpListsEveryOption)
{
    const std::string help = ioregSynopsis();
    // Walks the option table itself, so an option added there is checked without a change here.
    for (const IoregOptionSpec& option : kIoregOptions) {
        EXPECT_NE(help.find(option.longName), std::string::npos);
        EXPECT_NE(help.find(option.help), std::string::npos);
    }
    EXPECT_NE(help.find("HL40_BOXES"), std::string::npos);
}

class IoregTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestMachine::boot();
        TestMachine::publish("svc");
    }
    void TearDown() override { EXPECT_EQ(TestMachine::shutdown(), 0) << "kernel objects leaked"; }

    static std::string printed(bool properties)
    {
        std::ostringstream out;
        io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
        EXPECT_TRUE(RegistryPrinter(out, properties).print(root));
        // A root kept here would be counted as a leak at shutdown.
        IOObjectRelease(root);
        return out.str();
    }
};

TEST_F(IoregTreeTest, PrintsOneLinePerEntryWithItsClassIndentedByDepth)
{
    std::string tree = printed(false);
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix.
    EXPECT_EQ(tree.rfind("+-o Root  <class ", 0), 0u) << tree;
    // Each level adds two spaces: IOResources at depth 1 has two, and svc at depth 2 has four.
    EXPECT_NE(tree.find("\n  +-o IOResources  <class IOResources>\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("\n    +-o svc  <class IOKitLibTestService>\n"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("TestString"), std::string::npos);
}

TEST_F(IoregTreeTest, ListsEachEntrysPropertiesWithMinusL)
{
    std::string tree = printed(true);
    // The samples cover each kind of value, with 4294967295 as the largest unsigned 32-bit number,
    // which must not print as -1.
    for (const char* line : {"\"TestString\" = \"hello\"", "\"TestNumber\" = 42", "\"TestUnsigned32\" = 4294967295",
                             "\"TestData\" = <010203>", "\"TestTrue\" = Yes",
                             "\"TestDictionary\" = {\"count\" = 7, \"inner\" = \"x\"}",
                             "\"TestArray\" = (\"a\", 1)"})
        EXPECT_NE(tree.find(std::string("      ") + line + "\n"), std::string::npos) << line << "\n" << tree;
}
