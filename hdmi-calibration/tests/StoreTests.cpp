// The text dumps, calibration files and the any-user domain: round trips, the clamping of every value to a 10-bit
// code, damaged inputs refused whole, files replaced whole, and the save refused to a user without the right.
#include "CalibrationDump.h"
#include "CalibrationStore.h"
#include "GlobalSaveRight.h"
#include "HDMICalibrationDomain.h"
#include "StartingUserFiles.h"

#include "TemporaryPreferencesRoot.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Hl40Testing/OtherUser.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace {

// Checks the ways a calibration leaves and enters the program: as dump text, as a property list
// file and as the any-user preferences domain. The dump tests work on strings in memory, while the
// CalibrationFileTest ones share a temporary preferences root, so nothing they store reaches the
// machine's own settings. A domain test stores values, reloads them into a CalibrationState and
// compares the tables. Flat tables, where entry i holds i, are both the usual starting point and
// what a damaged domain must fall back to, so tests move away from flat before they expect it.
LookupTables flatTables()
{
    LookupTables tables{};
    for (auto& table : tables) {
        for (int i = 0; i < 1024; ++i)
            table.entries[i] = uint16_t(i);
    }
    return tables;
}

// Compares the entries of all three colours one by one and stops at the first difference.
bool sameTables(const LookupTables& a, const LookupTables& b)
{
    for (int colour = 0; colour < 3; ++colour) {
        for (int i = 0; i < 1024; ++i) {
            if (a[colour].entries[i] != b[colour].entries[i])
                return false;
        }
    }
    return true;
}

// Binary mode keeps every byte as it is, which the comparison of copied files needs. A file that
// cannot be opened reads as empty text, so a comparison with real contents still fails.
std::string readText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces what the file held; the temporary stream has closed it by the time this returns.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Copies up to 4095 bytes of UTF-8 and leaves the string's ownership with the caller, who may
// release it afterwards.
std::string textOf(CFStringRef string)
{
    char buffer[4096] = {};
    CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8);
    return buffer;
}

TEST(CalibrationDumpTest, DumpThenLoadRestoresTheTablesExactly)
{
    // A fixed seed gives the same tables on every run, so a failure can be repeated.
    std::mt19937 random(7);
    LookupTables tables{};
    for (auto& table : tables) {
        // Kept below 1024 because loading clamps larger values, and the round trip could then not
        // be exact.
        for (auto& entry : table.entries)
            entry = uint16_t(random() % 1024);
    }
    const std::string text = CalibrationDump::format(tables);
    EXPECT_EQ(text.substr(0, 15), "#VLN_RGB_TABLE\n");
    // A line is the index, then red, green and blue, parted by tabs; flat tables give 5 four times
    // for entry 5.
    EXPECT_NE(CalibrationDump::format(flatTables()).find("\n5\t5\t5\t5\n"), std::string::npos);
    // Starts from tables unlike the random ones, so an apply that changed nothing would be
    // noticed.
    LookupTables loaded = flatTables();
    ASSERT_TRUE(CalibrationDump::apply(text, loaded));
    EXPECT_TRUE(sameTables(loaded, tables));
}

TEST(CalibrationDumpTest, GammaRampScalesSixteenBitValuesOverFourEntries)
{
    LookupTables tables = flatTables();
    // Ramp index i fills entries 4 * i to 4 * i + 3, so 255 covers 1020 to 1023. Index 300 would
    // begin at entry 1200, past the table, and is passed over without refusing the rest.
    ASSERT_TRUE(CalibrationDump::apply("#GammaRamp\n255 65535 65535 65535\n128 32768 0 70000\n300 1 1 1\n", tables));
    for (int entry = 1020; entry <= 1023; ++entry)
        EXPECT_EQ(tables[0].entries[entry], 1023);
    for (int entry = 512; entry <= 515; ++entry) {
        // 32768 * 1023 / 65535 is 511.5, and the fraction is dropped.
        EXPECT_EQ(tables[0].entries[entry], 511);
        EXPECT_EQ(tables[1].entries[entry], 0);
        EXPECT_EQ(tables[2].entries[entry], 1023) << "70000 scales past 1023 and is clamped";
    }
    // Entry 516 belongs to ramp index 129, just after the block that 128 filled.
    EXPECT_EQ(tables[0].entries[516], 516) << "entries the ramp does not name stay";
}

TEST(CalibrationDumpTest, DamagedDumpsAreRefusedWholeAndOutOfRangeValuesClamped)
{
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
        int entry;          // checked when accepted
        uint16_t expected;  // its red value
    };
    // Text that does not parse as a header word and whole groups of four unsigned numbers is
    // refused. A number that parses but is too large is clamped, and an index outside the table
    // only loses its own line.
    const Case cases[] = {
        {"empty", "", false, 0, 0},
        {"only blanks", " \n\t\n", false, 0, 0},
        {"no header word: a number first", "3 9 9 9\n", false, 0, 0},
        {"a word mid-file", "#VLN_RGB_TABLE\n1 7 7 7\nbad 2 2 2\n", false, 0, 0},
        {"a negative value", "#VLN_RGB_TABLE\n1 -7 7 7\n", false, 0, 0},
        {"a short last group", "#VLN_RGB_TABLE\n1 7 7 7\n2 8 8\n", false, 0, 0},
        {"a number too large for 64 bits", "#VLN_RGB_TABLE\n1 99999999999999999999 7 7\n", false, 0, 0},
        {"1024 is a 10-bit overflow, clamped", "#VLN_RGB_TABLE\n1 1024 7 7\n", true, 1, 1023},
        {"70000 is clamped", "#VLN_RGB_TABLE\n1 70000 7 7\n", true, 1, 1023},
        {"index 2000 skipped, the next line read", "#VLN_RGB_TABLE\n2000 1 1 1\n3 9 9 9\n", true, 3, 9},
        {"any header word reads as a dump", "#whatever\n4 100 7 7\n", true, 4, 100},
        {"the ramp clamps too", "#GammaRamp\n0 700000 0 0\n", true, 3, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh tables for each case, so that one accepted dump cannot hide what the next one
        // does.
        LookupTables tables = flatTables();
        EXPECT_EQ(CalibrationDump::apply(c.text, tables), c.accepted);
        if (c.accepted)
            EXPECT_EQ(tables[0].entries[c.entry], c.expected);
        else
            EXPECT_TRUE(sameTables(tables, flatTables())) << "nothing applied";
    }
}

// Builds property lists from small pieces, so that each damaged file can differ from a whole one
// in a single place. The root is a member, which gives every test its own empty preferences and
// folder.
class CalibrationFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (root.path() / name).string(); }

    // A calibration file's text with its arrays made of `entry(i)` and `count` entries each.
    static std::string plist(const std::string& body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body
            + "</dict>\n</plist>\n";
    }
    // The entry function returns a whole XML element rather than a number, which lets a test put
    // strings or reals into a table.
    static std::string array(const char* key, int count, const std::function<std::string(int)>& entry)
    {
        std::string text = std::string("<key>") + key + "</key><array>";
        for (int i = 0; i < count; ++i)
            text += entry(i);
        return text + "</array>\n";
    }
    static std::string integer(long long value) { return "<integer>" + std::to_string(value) + "</integer>"; }
    static std::string procamps(const std::string& inside)
    {
        return "<key>procamps</key><dict>" + inside + "</dict>\n";
    }
    static std::string greenAndBlue(int blueCount = 1024)
    {
        // Runs down from 1023 where red runs up, so colours that were mixed up would show. Only
        // the length of blue can be varied.
        auto code = [](int i) { return integer(1023 - i); };
        return array("greenLUT", 1024, code) + array("blueLUT", blueCount, code);
    }
    static std::string tables(int blueCount = 1024)
    {
        return array("redLUT", 1024, [](int i) { return integer(i); }) + greenAndBlue(blueCount);
    }
    static const std::string kHueAndChroma;

    TemporaryPreferencesRoot root;
};

// Built by calling integer, so it is defined outside the class. The values differ from the neutral
// 0 and 5000, which makes a fallback to neutral visible.
const std::string CalibrationFileTest::kHueAndChroma = "<key>hue</key>" + integer(35000) + "<key>chroma</key>"
    + integer(4500);

TEST_F(CalibrationFileTest, AWholeFileIsReadWithItsValuesClamped)
{
    // Entry 0 lies above the 10-bit range and entry 1 below it; the others are already valid codes
    // and must come through unchanged.
    auto large = [](int i) { return integer(i == 0 ? 5000 : i == 1 ? -4 : i); };
    writeText(path("good.plist"), plist(array("redLUT", 1024, large) + array("greenLUT", 1024, large)
                                        + array("blueLUT", 1024, [](int) { return std::string("<real>512.99</real>"); })
                                        + procamps(kHueAndChroma) + "<key>outputResolution</key>" + integer(3)));
    std::optional<StoredCalibration> calibration = CalibrationStore::readCalibrationFile(path("good.plist"));
    ASSERT_TRUE(calibration);
    EXPECT_EQ(calibration->tables[0].entries[0], 1023);
    EXPECT_EQ(calibration->tables[0].entries[1], 0);
    EXPECT_EQ(calibration->tables[1].entries[700], 700);
    // The real 512.99 loses its fraction and is not rounded up to 513.
    EXPECT_EQ(calibration->tables[2].entries[9], 512);
    EXPECT_EQ(calibration->hue, 35000u);
    EXPECT_EQ(calibration->chroma, 4500u);
    EXPECT_EQ(calibration->outputResolution, 3);
}

TEST_F(CalibrationFileTest, DamagedFilesAreRefused)
{
    // Apart from the first two, each case is a whole file with one thing missing or wrong, so the
    // refusal can be put down to that alone.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not a property list", "#VLN_RGB_TABLE\n0 0 0 0\n"},
        {"not a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
        {"a 1023-entry blueLUT", plist(tables(1023) + procamps(kHueAndChroma))},
        {"a 1025-entry blueLUT", plist(tables(1025) + procamps(kHueAndChroma))},
        {"a table of the wrong type",
         plist("<key>redLUT</key><string>flat</string>" + greenAndBlue() + procamps(kHueAndChroma))},
        {"strings in a table",
         plist(array("redLUT", 1024, [](int) { return std::string("<string>1</string>"); }) + greenAndBlue()
               + procamps(kHueAndChroma))},
        {"no procamps", plist(tables())},
        {"procamps not a dictionary", plist(tables() + "<key>procamps</key>" + integer(1))},
        {"no hue", plist(tables() + procamps("<key>chroma</key>" + integer(5000)))},
        {"no chroma", plist(tables() + procamps("<key>hue</key>" + integer(0)))},
        {"a string for the hue",
         plist(tables() + procamps("<key>hue</key><string>0</string><key>chroma</key>" + integer(5000)))},
        {"a string for the mode",
         plist(tables() + procamps(kHueAndChroma) + "<key>outputResolution</key><string>1</string>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file, so nothing of the case before is left to be read.
        writeText(path("bad.plist"), c.text);
        EXPECT_FALSE(CalibrationStore::readCalibrationFile(path("bad.plist")));
    }
    EXPECT_FALSE(CalibrationStore::readCalibrationFile(path("missing.plist")));
    EXPECT_FALSE(CalibrationStore::readCalibrationFile(root.path().string())) << "a folder";
}

// The domain holds what a save wrote, the reload sends it back, and its file is copied byte for byte.
TEST_F(CalibrationFileTest, SavedDomainReloadsAndCopiesWhole)
{
    CalibrationState saved(nullptr);
    saved.makeBlackAndWhiteBase();
    saved.setBlackLevelOffset(12);
    saved.setIntegerHueValue(-100);
    saved.setIntegerChromaValue(450);
    // Succeeds only for a user who has the right to save for everyone, so the test needs to run as
    // one.
    ASSERT_TRUE(CalibrationStore::saveToSystemFile(saved, 4));

    CFStringRef file = HDMICalibrationCopyFilePath();
    const std::string systemFile = textOf(file);
    // The path comes from a Copy function and is ours to release; textOf has already taken its
    // characters.
    CFRelease(file);
    EXPECT_EQ(systemFile, (root.path() / "Library/Preferences/com.velnor.HDMICalibration.plist").string());

    root.reopen();  // as a later run reads it
    // A new state, so the values compared below can only have come from the stored domain.
    CalibrationState reloaded(nullptr);
    CalibrationStore::reloadSettings(reloaded);
    EXPECT_TRUE(sameTables(reloaded.tables(), saved.tables()));
    // The domain holds hardware values, not the integers set above: -100 comes back as 35000 and
    // 450 as 4500.
    EXPECT_EQ(reloaded.hardwareHueValue(), 35000u);
    EXPECT_EQ(reloaded.hardwareChromaValue(), 4500u);
    EXPECT_EQ(CalibrationStore::storedOutputResolution(), 4);

    // The target already exists, so the copy has to replace it and not merely create it.
    writeText(path("copy.plist"), "the user's old file");
    ASSERT_TRUE(CalibrationStore::copySystemFileTo(path("copy.plist")));
    EXPECT_EQ(readText(path("copy.plist")), readText(systemFile));
    std::optional<StoredCalibration> copy = CalibrationStore::readCalibrationFile(path("copy.plist"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(sameTables(copy->tables, saved.tables()));
    EXPECT_FALSE(CalibrationStore::copySystemFileTo(path("copy.plist/inside.plist"))) << "a path through a file";
}

TEST_F(CalibrationFileTest, PartialOrDamagedDomainReadsAsFlatAndNeutral)
{
    // Writes straight into the domain, past CalibrationStore, which is how values that a save
    // would not produce get there.
    auto store = [](CFStringRef key, CFTypeRef value) {
        CFPreferencesSetValue(key, value, kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    };
    std::vector<CFTypeRef> numbers;
    for (int i = 0; i < 1024; ++i) {
        // Falls from 1000 to 489, inside the 10-bit range but far from flat, so a table that was
        // really loaded is easy to tell.
        int value = 1000 - i / 2;
        numbers.push_back(CFNumberCreate(nullptr, kCFNumberIntType, &value));
    }
    // The array retains its numbers, so the references in the vector still have to be released at
    // the end.
    CFArrayRef table = CFArrayCreate(nullptr, numbers.data(), 1024, &kCFTypeArrayCallBacks);
    // Copies only the pointers. The number replaced at index 5 stays in numbers and is released
    // from there; the constant string needs no release.
    std::vector<CFTypeRef> withString = numbers;
    withString[5] = CFSTR("five");
    CFArrayRef damaged = CFArrayCreate(nullptr, withString.data(), 1024, &kCFTypeArrayCallBacks);
    store(kHDMICalibrationRedLUTKey, table);
    store(kHDMICalibrationGreenLUTKey, table);
    store(kHDMICalibrationOutputResolutionKey, CFSTR("2"));
    ASSERT_TRUE(CFPreferencesSynchronize(kHDMICalibrationDomain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));

    CalibrationState state(nullptr);
    state.offsetOutputSaturation(5);  // anything but flat
    CalibrationStore::reloadSettings(state);
    // Two good tables are not used without the third: all three go back to flat together.
    EXPECT_TRUE(sameTables(state.tables(), flatTables())) << "red and green only";
    EXPECT_EQ(state.hardwareHueValue(), 0u);
    EXPECT_EQ(state.hardwareChromaValue(), 5000u);
    EXPECT_FALSE(CalibrationStore::storedOutputResolution()) << "not an integer";

    store(kHDMICalibrationBlueLUTKey, damaged);
    // The reload before left the tables flat, so they are changed again, or a reload that did
    // nothing would pass.
    state.offsetOutputSaturation(5);
    CalibrationStore::reloadSettings(state);
    EXPECT_TRUE(sameTables(state.tables(), flatTables())) << "a table with a string in it";

    // With three whole tables they load although no procamps are stored, whereas a calibration
    // file without procamps is refused.
    store(kHDMICalibrationBlueLUTKey, table);
    CalibrationStore::reloadSettings(state);
    // 1000 - 10 / 2 = 995.
    EXPECT_EQ(state.table(LookupColour::Blue).entries[10], 995);
    for (CFTypeRef number : numbers)
        CFRelease(number);
    CFRelease(table);
    CFRelease(damaged);
}

// A file that cannot be written whole is not written at all: the user's old file stays as it was.
TEST_F(CalibrationFileTest, AFailedReplaceLeavesTheOldFile)
{
    const std::string target = path("dump.txt");
    writeText(target, "old contents");
    const std::string text = CalibrationDump::format(flatTables());
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
    // lets the write fail with an error that replace can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, so the old limit can be set again. The
    // dump, at over a thousand lines, is well beyond 1000 bytes.
    small.rlim_cur = 1000;  // a full disk for this process
    setrlimit(RLIMIT_FSIZE, &small);
    const bool replaced = StartingUserFiles::replace(target, std::vector<uint8_t>(text.begin(), text.end()));
    // Put back before any expectation, because the limit holds for every file this process writes,
    // a test report included.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(readText(target), "old contents");
    // Counts the entries of the folder: the target alone makes one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path()), std::filesystem::directory_iterator()),
              1) << "no temporary file left";
    // The same call succeeds once the limit is gone, so the limit was the only reason for the
    // failure.
    EXPECT_TRUE(StartingUserFiles::replace(target, std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(readText(target), text);
}

// A process whose real user lacks the right saves nothing for every user, whatever started it.
TEST_F(CalibrationFileTest, SaveIsRefusedToAUserWithoutTheRight)
{
    // Only root can switch to another user, so without it the test stops here.
    ASSERT_EQ(getuid(), 0u) << "the test drops from root to another user";
    // The user may write under the root: only the right it lacks (polkit grants it to nobody here) stops the save.
    std::filesystem::permissions(root.path(), std::filesystem::perms::all);
    const int status = Hl40Testing::runAsUser(Hl40Testing::kNobody, [] {
        CalibrationState state(nullptr);
        // The result comes back as an exit status, and the numbers tell the failures apart: 4 if
        // the right was granted after all, 5 if the save went through, 0 if both were refused.
        return GlobalSaveRight::isGranted() ? 4 : CalibrationStore::saveToSystemFile(state, 1) ? 5 : 0;
    });
    EXPECT_EQ(status, 0);
    // The status alone would miss a save that wrote the file and then reported failure.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "Library/Preferences/com.velnor.HDMICalibration.plist"));
}

}  // namespace
