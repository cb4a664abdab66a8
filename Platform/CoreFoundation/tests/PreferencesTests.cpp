// Preferences: domains written atomically under a moved root, merged between processes, refused names and files.
#include "CFTestSupport.h"

#include <CoreFoundation/HL40Install.h>
#include <CoreFoundation/HL40Preferences.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using CFTest::makeString;
using CFTest::Ref;
using CFTest::text;

// Exercises the preferences calls against a throwaway folder, so that no test touches the real
// home. The fixture makes the folder and moves the preferences root there, and its path helpers
// say where a domain's file must appear. Tests set values, synchronize to push them to disk, then
// set the root again to drop the cache, so that the next read has to come from the file. Two tests
// clear the root to see which environment variables take over.
const CFStringRef kDomain = CFSTR("com.velnor.kdt.Velnor HL40");

class PreferencesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array is needed because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/cf-preferences-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        HL40PreferencesSetRoot(m_root.c_str());
    }
    void TearDown() override
    {
        // The root goes back to its default before the folder disappears, so later code in this
        // process does not keep a deleted root.
        HL40PreferencesSetRoot(nullptr);
        fs::remove_all(m_root);
    }

    // The current user's home under the root.
    fs::path home() const { return m_root / "home" / getpwuid(getuid())->pw_name; }
    // Holds the files of kCFPreferencesCurrentUser, while anyUserFolder holds those of
    // kCFPreferencesAnyUser, which lie outside any home.
    fs::path userFolder() const { return home() / "Library/Preferences"; }
    fs::path anyUserFolder() const { return m_root / "Library/Preferences"; }

    // What a fresh process would read: the same root, nothing cached.
    void forgetEverything() { HL40PreferencesSetRoot(m_root.c_str()); }

    // Creates the missing parent folders first. The stream is a temporary, so it is flushed and
    // closed by the end of the statement and the contents can be read as soon as this returns.
    static void writeFile(const fs::path& path, const std::string& contents)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string readFile(const fs::path& path)
    {
        std::stringstream contents;
        contents << std::ifstream(path, std::ios::binary).rdbuf();
        return contents.str();
    }

    fs::path m_root;
};

// Builds a one-entry dictionary like the sections the tests store. The dictionary retains the key
// and the number, so both local references may end here; the caller owns the result.
CFDictionaryRef section(const char* key, int32_t value)
{
    Ref<CFStringRef> name(makeString(key));
    Ref<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
    const void* keys[] = {name.ref};
    const void* values[] = {number.ref};
    return CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

// Null or a value that is not a dictionary gives -1, so a missing section fails the caller's
// comparison instead of crashing.
int32_t valueIn(CFPropertyListRef dictionary, const char* key)
{
    Ref<CFStringRef> name(makeString(key));
    int32_t value = -1;
    if (dictionary && CFGetTypeID(dictionary) == CFDictionaryGetTypeID())
        CFNumberGetValue((CFNumberRef)CFDictionaryGetValue((CFDictionaryRef)dictionary, name), kCFNumberSInt32Type,
                         &value);
    return value;
}

TEST_F(PreferencesTest, AppValuesAreWrittenToThePrivateFileAndReadBack)
{
    Ref<CFDictionaryRef> general(section("analog_black_level", 1));
    CFPreferencesSetAppValue(CFSTR("general"), general, kDomain);
    // This read comes before any synchronize, so it can only be served from memory.
    Ref<CFPropertyListRef> unsynchronized(CFPreferencesCopyAppValue(CFSTR("general"), kDomain));
    EXPECT_TRUE(CFEqual(unsynchronized, general));  // visible at once in this process
    ASSERT_TRUE(CFPreferencesAppSynchronize(kDomain));

    fs::path file = userFolder() / "com.velnor.kdt.Velnor HL40.plist";
    ASSERT_TRUE(fs::exists(file));
    // Exactly 0600: the user's own domain must not be readable by the group or by others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(userFolder()))
        EXPECT_EQ(entry.path(), file);  // no temporary file left behind

    // Without this the next read could be answered from the cache and would prove nothing about
    // the file.
    forgetEverything();
    Ref<CFPropertyListRef> read(CFPreferencesCopyAppValue(CFSTR("general"), kDomain));
    EXPECT_TRUE(CFEqual(read, general));
    Ref<CFStringRef> folder(HL40PreferencesCopyFolder(kCFPreferencesCurrentUser));
    EXPECT_EQ(text(folder), userFolder().string());

    // A null value removes the key. The removal must reach the disk too, which the read after the
    // second reset checks.
    CFPreferencesSetAppValue(CFSTR("general"), nullptr, kDomain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kDomain));
    forgetEverything();
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("general"), kDomain), nullptr);
}

TEST_F(PreferencesTest, SynchronizeMergesWithWhatAnotherProcessWrote)
{
    Ref<CFDictionaryRef> general(section("analog_black_level", 1));
    CFPreferencesSetAppValue(CFSTR("general"), general, kDomain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kDomain));

    // Another process saves its section: this one sees it only after synchronizing.
    fs::path file = userFolder() / "com.velnor.kdt.Velnor HL40.plist";
    // The other process is imitated by editing the saved XML: a genlock section is inserted just
    // before the general key, which leaves the file a valid property list.
    std::string theirs = readFile(file);
    theirs.replace(theirs.find("<key>general</key>"), 0,
                   "<key>genlock</key>\n\t<dict>\n\t\t<key>resolution</key>\n\t\t<integer>7</integer>\n\t</dict>\n\t");
    writeFile(file, theirs);
    // The domain is already cached here, so the new section stays invisible for now.
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("genlock"), kDomain), nullptr);
    // A pending change of our own makes the synchronize work both ways: it has to write wysiwyg
    // and take in genlock without dropping either.
    Ref<CFDictionaryRef> wysiwyg(section("wysiwyg_video_format", 3));
    CFPreferencesSetAppValue(CFSTR("wysiwyg"), wysiwyg, kDomain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(kDomain));

    Ref<CFPropertyListRef> genlock(CFPreferencesCopyAppValue(CFSTR("genlock"), kDomain));
    EXPECT_EQ(valueIn(genlock, "resolution"), 7);
    forgetEverything();
    // Read from the file alone, all three sections must be there: the one saved first, the foreign
    // one and the one just merged.
    for (const char* key : {"general", "genlock", "wysiwyg"}) {
        Ref<CFStringRef> name(makeString(key));
        Ref<CFPropertyListRef> value(CFPreferencesCopyAppValue(name, kDomain));
        EXPECT_NE(value.ref, nullptr) << key;
    }
}

TEST_F(PreferencesTest, AnyUserValuesAreSharedAndFoundAfterTheUsersOwn)
{
    const CFStringRef calibration = CFSTR("com.velnor.HDMICalibration");
    Ref<CFDictionaryRef> procamps(section("hue", 35000));
    CFPreferencesSetValue(CFSTR("procamps"), procamps, calibration, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(calibration, kCFPreferencesAnyUser, kCFPreferencesCurrentHost));
    fs::path file = anyUserFolder() / "com.velnor.HDMICalibration.plist";
    ASSERT_TRUE(fs::exists(file));
    // Exactly 0644: other users have to read the shared file, but only its owner may write it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    forgetEverything();
    // The user's own domain has no procamps yet, so the application search goes on to the any-user
    // value.
    Ref<CFPropertyListRef> found(CFPreferencesCopyAppValue(CFSTR("procamps"), calibration));
    EXPECT_EQ(valueIn(found, "hue"), 35000);
    Ref<CFDictionaryRef> own(section("hue", 1));
    // Once the user has a value of their own it hides the shared one, 1 instead of 35000, even
    // before it is synchronized.
    CFPreferencesSetAppValue(CFSTR("procamps"), own, calibration);
    Ref<CFPropertyListRef> preferred(CFPreferencesCopyAppValue(CFSTR("procamps"), calibration));
    EXPECT_EQ(valueIn(preferred, "hue"), 1);
    // The value was set for the current host and is found under any host, so the host argument
    // does not separate the two here.
    Ref<CFPropertyListRef> anyHost(
        CFPreferencesCopyValue(CFSTR("procamps"), calibration, kCFPreferencesAnyUser, kCFPreferencesAnyHost));
    EXPECT_EQ(valueIn(anyHost, "hue"), 35000);
}

TEST_F(PreferencesTest, ApplicationIdsThatCouldLeaveTheFolderAreRefused)
{
    // Covers the empty name, slashes, an absolute path and two dots in a row. "com..velnor" has no
    // slash and is refused all the same.
    for (const char* id : {"", "../escaped", "a/b", "..", "com..velnor", "/etc/passwd"}) {
        SCOPED_TRACE(id);
        Ref<CFStringRef> domain(makeString(id));
        CFPreferencesSetAppValue(CFSTR("key"), kCFBooleanTrue, domain);
        EXPECT_FALSE(CFPreferencesAppSynchronize(domain));
        // A refused value is not kept in memory either, so it cannot be read back in this process.
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("key"), domain), nullptr);
    }
    // From Library/Preferences, "../escaped" would land one level up, at this path.
    EXPECT_FALSE(fs::exists(home() / "Library/escaped.plist"));
    // The folder was never created, so a refused name leaves no trace on disk at all.
    EXPECT_FALSE(fs::exists(userFolder()));
}

TEST_F(PreferencesTest, DamagedFileReadsAsEmptyAndIsReplacedOnTheNextSave)
{
    fs::path file = userFolder() / "com.velnor.kdt.Velnor HL40.plist";
    writeFile(file, "<plist version=\"1.0\"><dict><key>general</key><dict>");  // cut short by a crash elsewhere
    // Captured to check that the damage is reported, since the caller only sees a null value.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("general"), kDomain), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);

    Ref<CFDictionaryRef> general(section("analog_black_level", 2));
    CFPreferencesSetAppValue(CFSTR("general"), general, kDomain);
    // Captured again only to keep a further message out of the test output; the text is dropped.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(CFPreferencesAppSynchronize(kDomain));
    testing::internal::GetCapturedStderr();
    // Parses the file directly instead of asking the preferences, whose cache could hide a bad
    // write. The temporary string lives until the end of the full expression, and CFDataCreate has
    // copied the bytes by then.
    Ref<CFDataRef> xml(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(readFile(file).data()),
                                    CFIndex(readFile(file).size())));
    Ref<CFPropertyListRef> onDisk(CFPropertyListCreateWithData(nullptr, xml, 0, nullptr, nullptr));
    ASSERT_NE(onDisk.ref, nullptr);
    Ref<CFPropertyListRef> saved(CFDictionaryGetValue((CFDictionaryRef)onDisk.ref, CFSTR("general")));
    // CFDictionaryGetValue returns a borrowed reference, so one is added to balance the release by
    // the holder.
    CFRetain(saved.ref);
    EXPECT_EQ(valueIn(saved, "analog_black_level"), 2);
}

TEST_F(PreferencesTest, ChangesThatCannotBeWrittenAreKeptForTheNextSynchronize)
{
    // Library exists as a plain file, so the Preferences folder below it cannot be created and the
    // save must fail.
    writeFile(home() / "Library", "a file where the folder should be");
    Ref<CFDictionaryRef> general(section("analog_black_level", 1));
    CFPreferencesSetAppValue(CFSTR("general"), general, kDomain);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(CFPreferencesAppSynchronize(kDomain));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("changes kept"), std::string::npos);

    fs::remove(home() / "Library");
    // The value is not set again: this save succeeds only if the failed one left the change
    // pending.
    EXPECT_TRUE(CFPreferencesAppSynchronize(kDomain));
    forgetEverything();
    Ref<CFPropertyListRef> read(CFPreferencesCopyAppValue(CFSTR("general"), kDomain));
    EXPECT_EQ(valueIn(read, "analog_black_level"), 1);
}

TEST_F(PreferencesTest, TheEnvironmentMovesTheRootWhenNoTestDid)
{
    // SetUp's root must go first, because the variable counts only when no root was set by a call.
    HL40PreferencesSetRoot(nullptr);
    ASSERT_EQ(setenv("HL40_PREFERENCES_ROOT", m_root.c_str(), 1), 0);
    Ref<CFStringRef> anyUser(HL40PreferencesCopyFolder(kCFPreferencesAnyUser));
    // Cleared before the checks, so that the variable does not stay set for later tests. The
    // second copy then shows that its value was not remembered.
    unsetenv("HL40_PREFERENCES_ROOT");
    EXPECT_EQ(text(anyUser), anyUserFolder().string());
    Ref<CFStringRef> unmoved(HL40PreferencesCopyFolder(kCFPreferencesAnyUser));
    EXPECT_EQ(text(unmoved), "/Library/Preferences");
}

TEST_F(PreferencesTest, TheHomeFollowsTheRootAndABuildTreeIsNoInstallRoot)
{
    Ref<CFStringRef> home(HL40HomeCopyPath());
    // The local variable hides the fixture's method of the same name, hence the explicit this.
    EXPECT_EQ(text(home), this->home().string());
    Ref<CFStringRef> userFolder(HL40PreferencesCopyFolder(kCFPreferencesCurrentUser));
    EXPECT_EQ(text(userFolder), this->userFolder().string());
    HL40PreferencesSetRoot(nullptr);
    const char* previous = std::getenv("HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    const std::string previousHome = previous ? previous : "";
    ASSERT_EQ(setenv("HOME", "/tmp/a-home", 1), 0);
    Ref<CFStringRef> own(HL40HomeCopyPath());
    Ref<CFStringRef> ownFolder(HL40PreferencesCopyFolder(kCFPreferencesCurrentUser));
    // Restored before the checks. A HOME that was not set is removed again, since an empty one
    // would be a different state.
    if (previous)
        setenv("HOME", previousHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(text(own), "/tmp/a-home");
    EXPECT_EQ(text(ownFolder), "/tmp/a-home/Library/Preferences");
    // The tests run from the build tree (the installed layout is tested in tests/install).
    EXPECT_EQ(HL40InstallRootCopyPath(), nullptr);
}

// A privileged process (effective user root) writes its real user's own domain with the user's file rights: a home
// whose folders the user swapped for a link to a folder of root's gets nothing written there.
TEST_F(PreferencesTest, APrivilegedProcessWritesTheUsersDomainWithTheUsersRights)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the test runs a process with effective user root for another real user";
    const uid_t nobody = 65534;
    // mkdtemp makes the folder with mode 0700. Without this the other user could not even enter
    // it, and the write would fail before it reached the link.
    chmod(m_root.c_str(), 0755);
    const fs::path roots = m_root / "roots";
    fs::create_directories(roots);
    fs::create_directories(m_root / "home");
    const passwd* entry = getpwuid(nobody);
    ASSERT_NE(entry, nullptr);
    fs::create_directory_symlink(roots, m_root / "home" / entry->pw_name);
    // The identity change is confined to a child, so the test process keeps its own user ids.
    const pid_t child = fork();
    if (child == 0) {
        // Only the real ids change; the effective and saved ids stay 0, which is the state a
        // set-user-ID root program starts in.
        if (setresgid(nobody, 0, 0) != 0 || setresuid(nobody, 0, 0) != 0)
            _exit(2);
        CFPreferencesSetAppValue(CFSTR("key"), CFSTR("value"), kDomain);
        // The exit code is 0 when the write was refused, 1 when it went through and 2 when the ids
        // could not be changed. _exit skips the parent's exit handlers and the fixture's cleanup
        // in the child.
        _exit(CFPreferencesAppSynchronize(kDomain) ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The raw status is 0 only for a normal exit with code 0, so a child killed by a signal fails
    // here as well.
    EXPECT_EQ(status, 0) << "the write should have been refused";
    EXPECT_TRUE(fs::is_empty(roots));
}

}  // namespace
