// Settings export and import through the controller, the host's plug-in cache edit, and the updater's launch.
#include "PaneFixture.h"

#include "GeneralPage.h"
#include "GenlockPage.h"
#include "HL40Pref.h"
#include "HostPluginCache.h"
#include "InputsPage.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, the same as an
// empty file, so a test that relies on the content has to rule out the empty case first.
std::string contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Creates the missing parent folders and replaces any earlier content. The stream is a temporary,
// so it is flushed and closed by the end of the statement and the file is complete when the
// function returns.
void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string plist(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

class FilesTest : public PaneFixture {
protected:
    // Opening the pane may itself send settings to the box. They are forgotten here, so the calls
    // a test looks at are its own.
    void SetUp() override
    {
        PaneFixture::SetUp();
        openPane();
        SentSettings::clear();
    }
    std::string file(const std::string& name) const { return root->path().string() + "/" + name; }
};

TEST_F(FilesTest, ExportCopiesTheDomainByteForByteOntoAnyPath)
{
    const std::string domain = contents(domainPath());
    // Without this check a missing domain file would read as empty, and the comparisons below
    // could pass with nothing copied.
    ASSERT_FALSE(domain.empty());
    // The name is full of characters that a shell would interpret or split on, so the copy reaches
    // this file only if the path is taken literally. The file already exists with other text,
    // which the export must replace entirely.
    const std::string odd = file("it's a \"test\" $(rm -rf x); `y` & z.plist");
    writeFile(odd, "an older export");
    ASSERT_TRUE(pane->exportSettingsFile(NSString::string(odd)));
    EXPECT_EQ(contents(odd), domain);
    // Onto the domain's own file: nothing lost.
    ASSERT_TRUE(pane->exportSettingsFile(NSString::string(domainPath())));
    // Source and target are the same file here. A copy that emptied its target before reading the
    // source would leave nothing behind.
    EXPECT_EQ(contents(domainPath()), domain);
    // Into a folder that is a file: refused, nothing half-written.
    writeFile(file("plain"), "x");
    // "plain" is a regular file, so no path below it can be created and the export has to report
    // the failure.
    EXPECT_FALSE(pane->exportSettingsFile(NSString::string(file("plain/out.plist"))));
}

TEST_F(FilesTest, ExportOfANeverWrittenDomainFails)
{
    // With the domain's file gone there is nothing to copy. The export must return false and must
    // not leave an empty output file that would look like a saved one.
    std::filesystem::remove(domainPath());
    EXPECT_FALSE(pane->exportSettingsFile(NSString::string(file("out.plist"))));
    EXPECT_FALSE(std::filesystem::exists(file("out.plist")));
}

TEST_F(FilesTest, ExportedFileImportsBackTheSettings)
{
    pane->generalPage()->setBlackLevel(1);
    pane->genPage()->setGenlockResolution(3);
    ASSERT_TRUE(pane->exportSettingsFile(NSString::string(file("saved.plist"))));
    // Both values are moved away from the saved ones, so finding 1 and 3 again below can only be
    // the work of the import.
    pane->generalPage()->setBlackLevel(0);
    pane->genPage()->setGenlockResolution(0);
    SentSettings::clear();
    ASSERT_TRUE(pane->importSettingsFile(NSString::string(file("saved.plist"))));
    EXPECT_EQ(pane->generalPage()->blackLevel(), 1u);
    EXPECT_EQ(pane->genPage()->genlockResolution(), 3u);
    // The page counts menu positions while the domain stores video standards: position 3 is stored
    // as standard 4.
    EXPECT_EQ(stored("genlock", "resolution"), 4);
}

TEST_F(FilesTest, ImportOfOnlyGeneralAppliesZerosElsewhereAndTheScalingRuleLast)
{
    writeFile(file("general.plist"),
              plist("<dict><key>general</key><dict><key>analog_black_level</key><integer>1</integer>"
                    "<key>allow_super_white</key><false/></dict></dict>"));
    ASSERT_TRUE(pane->importSettingsFile(NSString::string(file("general.plist"))));
    EXPECT_EQ(pane->generalPage()->blackLevel(), 1u);
    EXPECT_FALSE(pane->generalPage()->allowSuperWhite());
    // Sections absent from the file are applied as zeros and not as the model's defaults. The
    // audio source shows the difference: a fresh domain sends 33(2), this import sends 33(0).
    EXPECT_EQ(stored("genlock", "resolution"), 0);
    EXPECT_EQ(stored("audio_input", "source"), 0);
    const std::string sent = SentSettings::describe(SentSettings::calls());
    // Compared as a prefix and not searched for, because "1(0) " would also be found inside a
    // longer selector such as "21(0) ". It shows that the genlock reference is the first thing the
    // import sends.
    EXPECT_EQ(sent.substr(0, 5), "1(0) ");
    EXPECT_NE(sent.find("33(0) "), std::string::npos);
}

TEST_F(FilesTest, ImportedValueTheBoxRefusesIsNotStoredAndTheRestApplies)
{
    writeFile(file("two.plist"),
              plist("<dict><key>general</key><dict><key>analog_black_level</key><integer>1</integer></dict>"
                    "<key>wysiwyg</key><dict><key>wysiwyg_scale_to_fit</key><true/></dict></dict>"));
    // Selector 9 carries the analog black level. Its refusal costs that one key: the import still
    // returns true, the stored level stays 0 although the file says 1, and the later wysiwyg
    // section is applied as usual.
    SentSettings::refuse({9});
    ASSERT_TRUE(pane->importSettingsFile(NSString::string(file("two.plist"))));
    EXPECT_EQ(stored("general", "analog_black_level"), 0);
    EXPECT_EQ(stored("wysiwyg", "wysiwyg_scale_to_fit"), 1);
}

TEST_F(FilesTest, ImportedDelaysAtTheRegistersLimitsAreTaken)
{
    // Both values sit just inside the limits: 8192 and -2048 are refused in the test of damaged
    // files further down. The real number 2047.9 loses its fraction and becomes 2047, so it still
    // fits.
    writeFile(file("limits.plist"), plist("<dict><key>genlock</key><dict><key>horizontal_delay</key><array>"
                                          "<integer>-8191</integer></array><key>vertical_delay</key><array>"
                                          "<real>2047.9</real></array><key>resolution</key><integer>0</integer>"
                                          "</dict></dict>"));
    ASSERT_TRUE(pane->importSettingsFile(NSString::string(file("limits.plist"))));
    EXPECT_EQ(pane->genPage()->genlockHDelay(), -8191);
    EXPECT_EQ(pane->genPage()->genlockVDelay(), 2047);
}

TEST_F(FilesTest, ImportedDelaysFillAtMost39EntriesAndLeaveTheRest)
{
    // Ten entries are fewer than the 39 the domain keeps and fifty are more. The values start at 1
    // and at 100, so the entry a delay was read from can be told from its number.
    std::string ten, fifty;
    for (int i = 0; i < 10; ++i)
        ten += "<integer>" + std::to_string(i + 1) + "</integer>";
    for (int i = 0; i < 50; ++i)
        fifty += "<integer>" + std::to_string(100 + i) + "</integer>";
    writeFile(file("delays.plist"), plist("<dict><key>genlock</key><dict><key>horizontal_delay</key><array>" + ten +
                                          "</array><key>vertical_delay</key><array>" + fifty +
                                          "</array><key>resolution</key><integer>0</integer></dict></dict>"));
    ASSERT_TRUE(pane->importSettingsFile(NSString::string(file("delays.plist"))));
    EXPECT_EQ(pane->genPage()->genlockHDelay(), 1);  // NTSC is entry 0
    EXPECT_EQ(pane->genPage()->genlockVDelay(), 100);
    // The stored array ends at 39 entries: of 100 to 149 in the file, 100 to 138 are kept and the
    // last eleven are dropped.
    NSArray* vertical = dynamic_cast<NSArray*>(storedSection("genlock")->objectForKey(NSSTR("vertical_delay")));
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->count(), 39u);
}

// A file that is not a settings file: the alert's case; nothing is sent and the domain stays as it was.
TEST_F(FilesTest, DamagedOrForeignFilesAreRefusedWithoutASend)
{
    // The length is given because the bytes include a zero, at which a string built from the bare
    // literal would end.
    const std::string random = std::string("\x93\x02\xff\x00\x7f", 5) + "bplist00garbage";
    // The cases go from text that does not parse, through valid property lists with the wrong kind
    // of value at some level, to delays out of range. The 8192 stands in the second entry, so the
    // whole array has to be checked and not just the entry in use. 1e308 does not fit any integer
    // type, and the lowest 64-bit integer has no positive counterpart in 64 bits, so the range has
    // to be tested without converting or negating first.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated", plist("<dict><key>general</key><dict><key>analog_black_level</key><integer>1")},
        {"random bytes", random},
        {"another program's dictionary", plist("<dict><key>WindowFrame</key><string>0 0 10 10</string></dict>")},
        {"a section that is an array", plist("<dict><key>general</key><array/></dict>")},
        {"a string value", plist("<dict><key>general</key><dict><key>analog_black_level</key><string>1</string>"
                                 "</dict></dict>")},
        {"an array value", plist("<dict><key>captioning</key><dict><key>enable_at_capture</key><array/></dict>"
                                 "</dict>")},
        {"a data value", plist("<dict><key>wysiwyg</key><dict><key>wysiwyg_video_format</key><data>AAEC</data>"
                               "</dict></dict>")},
        {"delays of strings", plist("<dict><key>genlock</key><dict><key>horizontal_delay</key><array><string>1"
                                    "</string></array></dict></dict>")},
        {"an array at the top", plist("<array><dict/></array>")},
        // Delays the box's preload register cannot hold (13 bits of pixels, 11 of lines, either way).
        {"a horizontal delay of 8192", plist("<dict><key>genlock</key><dict><key>horizontal_delay</key><array>"
                                             "<integer>0</integer><integer>8192</integer></array></dict></dict>")},
        {"a vertical delay of -2048", plist("<dict><key>genlock</key><dict><key>vertical_delay</key><array>"
                                            "<integer>-2048</integer></array></dict></dict>")},
        {"a delay of 1e308", plist("<dict><key>genlock</key><dict><key>horizontal_delay</key><array><real>1e308"
                                   "</real></array></dict></dict>")},
        {"a delay at the 64-bit limit", plist("<dict><key>genlock</key><dict><key>vertical_delay</key><array>"
                                              "<integer>-9223372036854775808</integer></array></dict></dict>")},
    };
    // One snapshot serves all cases, because none of them may change the domain. In the same way
    // the list of calls is not cleared between cases: a single send would fail its own case and
    // those after it.
    const std::string before = contents(domainPath());
    for (const auto& [name, text] : cases) {
        writeFile(file("import.plist"), text);
        EXPECT_FALSE(pane->importSettingsFile(NSString::string(file("import.plist")))) << name;
        EXPECT_TRUE(SentSettings::calls().empty()) << name;
        EXPECT_EQ(contents(domainPath()), before) << name;
    }
    // A file that does not exist is refused like a damaged one.
    EXPECT_FALSE(pane->importSettingsFile(NSString::string(file("missing.plist"))));
}

// The host's cache: rewritten only when the player's entry is there, every level a dictionary.
TEST_F(FilesTest, HostCacheEntryIsMarkedForRescanOnlyWhenPresent)
{
    const std::string path = HostPluginCache::preferencesPath();
    // The rest of the test writes to this path, so it stops here unless the path lies in the
    // test's own preferences folder.
    ASSERT_EQ(path, userPreferencesFolder() + "/com.Adobe.Premiere Pro.5.0.plist");
    EXPECT_FALSE(HostPluginCache::markPlayerForRescan(path));  // no file
    // After the text that is no property list, the entries go one level deeper at a time: the top,
    // the cache key, the language, the player's bundle. At each level the dictionary is missing or
    // is of another kind, and the last entry has the right bundle name with an integer in place of
    // its dictionary.
    const std::string untouched[] = {
        "not a property list",
        plist("<array/>"),
        plist("<dict><key>Other</key><integer>1</integer></dict>"),
        plist("<dict><key>PluginCache.64</key><string>x</string></dict>"),
        plist("<dict><key>PluginCache.64</key><dict><key>fr_FR</key><dict/></dict></dict>"),
        plist("<dict><key>PluginCache.64</key><dict><key>en_US</key><array/></dict></dict>"),
        plist("<dict><key>PluginCache.64</key><dict><key>en_US</key><dict><key>Other.bundle</key><dict/></dict>"
              "</dict></dict>"),
        plist("<dict><key>PluginCache.64</key><dict><key>en_US</key><dict><key>Velnor Player.bundle</key>"
              "<integer>3</integer></dict></dict></dict>"),
    };
    for (const std::string& text : untouched) {
        writeFile(path, text);
        EXPECT_FALSE(HostPluginCache::markPlayerForRescan(path)) << text;
        // Comparing the bytes also catches a rewrite that would keep the meaning but change the
        // layout.
        EXPECT_EQ(contents(path), text);
    }
    // The player's entry starts with Ignore at "1" and without DoNotCache, so one key has to be
    // changed and the other added. The integer, the real and the data around it are there to show
    // that a rewrite keeps values it has no interest in, each in its own kind.
    writeFile(path, plist("<dict><key>Count</key><integer>7</integer><key>Ratio</key><real>0.5</real>"
                          "<key>Blob</key><data>AAEC</data><key>PluginCache.64</key><dict><key>en_US</key><dict>"
                          "<key>Velnor Player.bundle</key><dict><key>Ignore</key><string>1</string></dict>"
                          "</dict></dict></dict>"));
    ASSERT_TRUE(HostPluginCache::markPlayerForRescan(path));
    NSDictionary* top = NSDictionary::dictionaryWithContentsOfFile(NSString::string(path));
    // The casts below are unchecked and start from this pointer, so the test has to stop here if
    // the rewritten file no longer reads as a dictionary.
    ASSERT_NE(top, nullptr);
    NSDictionary* entry = static_cast<NSDictionary*>(
        static_cast<NSDictionary*>(static_cast<NSDictionary*>(top->objectForKey(NSSTR("PluginCache.64")))
                                       ->objectForKey(NSSTR("en_US")))
            ->objectForKey(NSSTR("Velnor Player.bundle")));
    // Both marks are strings, not numbers or booleans, like the Ignore value that was there
    // before.
    EXPECT_EQ(static_cast<NSString*>(entry->objectForKey(NSSTR("DoNotCache")))->utf8(), "1");
    EXPECT_EQ(static_cast<NSString*>(entry->objectForKey(NSSTR("Ignore")))->utf8(), "0");
    const std::string rewritten = contents(path);
    EXPECT_NE(rewritten.find("<integer>7</integer>"), std::string::npos);
    EXPECT_NE(rewritten.find("<real>0.5</real>"), std::string::npos);
    EXPECT_NE(rewritten.find("<data>"), std::string::npos);
}

// The line a started stand-in wrote to the pipe `mark`, waited for a bounded time; empty when none came.
std::string lineFromStarted(const std::string& mark, const std::function<void()>& launch)
{
    // The reading end is opened before the launch. With O_NONBLOCK the open does not wait for a
    // writer, and once a reader is there the script's own open for writing does not wait either.
    const int fd = ::open(mark.c_str(), O_RDONLY | O_NONBLOCK);
    launch();
    pollfd ready{fd, POLLIN, 0};
    // The buffer starts as zeros and the read leaves its last byte alone, so the text is
    // terminated whatever its length.
    char line[64] = {};
    // poll gives 1 when the pipe is ready and 0 after ten seconds without a writer. In the second
    // case the line stays empty, and the caller's comparison fails instead of the test hanging.
    if (poll(&ready, 1, 10000) == 1) {
        EXPECT_GT(::read(fd, line, sizeof(line) - 1), 0);
    }
    ::close(fd);
    return line;
}

// A stand-in application bundle whose program writes its name and argument count to the pipe `mark`.
void writeStandIn(const std::string& bundle, const std::string& program, const std::string& mark)
{
    const std::string path = bundle + "/Contents/MacOS/" + program;
    // The shell replaces $# by the number of arguments it was given, so a start without arguments
    // writes the program's name followed by 0. The pipe's path is quoted in case it contains
    // spaces.
    writeFile(path, "#!/bin/sh\necho \"" + program + " $#\" > '" + mark + "'\n");
    // A file written through a stream is not executable, and the script could not be started
    // without this.
    chmod(path.c_str(), 0755);
    // The callers give the program a name different from the bundle's, so a launcher that guessed
    // the program from the bundle's name would find nothing to start.
    writeFile(bundle + "/Contents/Info.plist",
              plist("<dict><key>CFBundleExecutable</key><string>" + program + "</string></dict>"));
}

// The updater of the install layout: the first match by name is started, with no arguments (by the program its
// Info.plist names); without one there, the updater built with the pane, through the pane's own bundle; none at
// all: nothing starts, and standard error says where it was looked for.
TEST_F(FilesTest, FirmwareUpdaterLaunchStartsTheFirstMatchByNameElseTheBuildsOwn)
{
    const std::string folder = root->path().string() + "/Applications/Velnor HL40 Utilities";
    const std::string mark = file("started");
    ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0);
    // B is written before A, so the expected A follows from the order of the names and not from
    // the order of creation. The added " program" shows that the name came from Info.plist.
    for (const char* name : {"Velnor B Firmware Updater", "Velnor A Firmware Updater"})
        writeStandIn(folder + "/" + name + ".app", std::string(name) + " program", mark);
    EXPECT_EQ(lineFromStarted(mark, [&] { pane->launchFirmwareUpdater(); }), "Velnor A Firmware Updater program 0\n");
    // Removing the whole folder leaves no match there, which is what makes the next launch fall
    // back to the pane's own bundle.
    std::filesystem::remove_all(folder);

    const std::string copy = root->path().string() + "/HL40.prefPane";
    // The test works on a copy because it deletes and replaces the updater inside the bundle.
    std::filesystem::copy(PREFPANE_BUNDLE, copy, std::filesystem::copy_options::recursive);
    const std::string built = copy + "/Contents/Applications/Velnor HL40 Utilities";
    std::filesystem::remove_all(built);
    writeStandIn(built + "/Velnor HL40 Firmware Updater.app", "hl40-firmware-updater", mark);
    HL40Pref* copied = new HL40Pref(NSBundle::bundleWithPath(NSString::string(copy)));
    EXPECT_EQ(lineFromStarted(mark, [&] { copied->launchFirmwareUpdater(); }), "hl40-firmware-updater 0\n");

    // Now neither place has an updater. The message must name the folder of the install layout,
    // not the one inside the bundle.
    std::filesystem::remove_all(built);
    testing::internal::CaptureStderr();
    copied->launchFirmwareUpdater();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the firmware updater was not launched: no \"Velnor *Firmware Updater.app\" in " + folder),
              std::string::npos)
        << said;
    copied->release();
    runFor(0.2);
}

}  // namespace

namespace {

// The calibration utility comes from the pane bundle's own resources, started with no arguments.
TEST_F(PaneFixture, CalibrationUtilityStartsFromTheBundlesResources)
{
    const std::string copy = root->path().string() + "/HL40.prefPane";
    std::filesystem::copy(PREFPANE_BUNDLE, copy, std::filesystem::copy_options::recursive);
    const std::string mark = root->path().string() + "/calibration-started";
    const std::string program =
        copy + "/Contents/Resources/Velnor HDMI Calibration Utility.app/Contents/MacOS/Velnor HDMI Calibration Utility";
    // Takes the place of the utility's program inside the copied bundle. The quotes around the
    // pipe's path belong to the script, and $# makes it report how many arguments it was started
    // with.
    writeFile(program, "#!/bin/sh\necho \"started $#\" > '" + mark + "'\n");
    chmod(program.c_str(), 0755);
    writeFile(copy + "/Contents/Resources/Velnor HDMI Calibration Utility.app/Contents/Info.plist",
              plist("<dict><key>CFBundleExecutable</key><string>Velnor HDMI Calibration Utility</string></dict>"));
    ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0);
    // Opened before the launch and without blocking, for the same reason as in lineFromStarted:
    // neither this test nor the script then waits for the other to open the pipe.
    const int fd = ::open(mark.c_str(), O_RDONLY | O_NONBLOCK);
    HL40Pref* copied = new HL40Pref(NSBundle::bundleWithPath(NSString::string(copy)));
    copied->launchHDMICalibrationApp();
    pollfd ready{fd, POLLIN, 0};
    // Waits up to ten seconds for the script. The test ends here on a timeout, as there would be
    // no line to compare.
    ASSERT_EQ(poll(&ready, 1, 10000), 1);
    char line[32] = {};
    EXPECT_GT(::read(fd, line, sizeof(line) - 1), 0);
    ::close(fd);
    EXPECT_EQ(std::string(line), "started 0\n");
    copied->release();
    runFor(0.2);
}

}  // namespace
