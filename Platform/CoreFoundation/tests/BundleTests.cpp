// Bundles from the build tree: the search path, the manifest, resources, strings tables and the executable.
#include "CFTestSupport.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HL40Bundle.h>
#include <CoreFoundation/HL40Install.h>
#include <CoreFoundation/HL40Preferences.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using CFTest::Ref;
using CFTest::makeString;
using CFTest::text;

std::string pathOf(CFURLRef url)
{
    if (!url)
        return "<none>";
    Ref<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
    return text(path);
}

class BundleTest : public testing::Test {
protected:
    // Runs before each test, so a test may unset the variable without affecting the next. The
    // first folder doesn't exist, which makes each lookup of the sample also show that such an
    // entry is passed over.
    void SetUp() override { setenv("HL40_BUNDLE_PATH_QUICKTIME", "/nonexistent:" HL40_TEST_PLUGINS "/QuickTime", 1); }
    void TearDown() override { unsetenv("HL40_BUNDLE_PATH_QUICKTIME"); }

    // The package's own components lie in the same folder of the build tree: the sample is the one of its name.
    CFBundleRef sample()
    {
        // The bundle returned is borrowed: tests don't release it, unlike the ones they get from
        // CFBundleCreate.
        Ref<CFArrayRef> bundles(HL40BundleCopyBundlesOfKind(kHL40BundleKindQuickTime, CFSTR("component")));
        for (CFIndex i = 0; bundles && i < CFArrayGetCount(bundles); ++i) {
            auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
            // A bundle without an identifier gives "<failed>" from text, so it just doesn't match.
            if (text(CFBundleGetIdentifier(bundle)) == "com.velnor.kdt.test.SampleBundle")
                return bundle;
        }
        return nullptr;
    }
};

TEST_F(BundleTest, FoundThroughTheSearchPathWithItsManifest)
{
    CFBundleRef bundle = sample();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(text(CFBundleGetIdentifier(bundle)), "com.velnor.kdt.test.SampleBundle");
    // Compares pointers, not contents: the lookup by identifier must give the very same object.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("com.velnor.kdt.test.SampleBundle")), bundle);
    auto components = static_cast<CFArrayRef>(CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("Components")));
    ASSERT_NE(components, nullptr);
    EXPECT_EQ(CFArrayGetCount(components), 1);
    Ref<CFURLRef> url(CFBundleCopyBundleURL(bundle));
    EXPECT_EQ(pathOf(url), HL40_TEST_PLUGINS "/QuickTime/Sample.component");
    // The same folder, now with a trailing slash, which must not lead to a second bundle object.
    Ref<CFURLRef> again(CFURLCreateWithFileSystemPath(nullptr, CFSTR(HL40_TEST_PLUGINS "/QuickTime/Sample.component/"),
                                                      kCFURLPOSIXPathStyle, true));
    // Creating a bundle that already exists gives the same object with one more reference, which
    // the Ref releases.
    Ref<CFBundleRef> same(CFBundleCreate(nullptr, again));
    EXPECT_EQ(same.ref, bundle);
    Ref<CFURLRef> missing(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/X.bundle"), kCFURLPOSIXPathStyle, true));
    EXPECT_EQ(CFBundleCreate(nullptr, missing), nullptr);
}

TEST_F(BundleTest, SearchPathDefaultsToTheUsersAndThenTheSystemsLibraryUnderTheRoot)
{
    unsetenv("HL40_BUNDLE_PATH_QUICKTIME");
    HL40PreferencesSetRoot("/tmp/hl40-root");
    Ref<CFArrayRef> folders(HL40BundleSearchPathCopy(kHL40BundleKindPreferencePanes));
    // Both the folders and the home path are read while the test root is in force, so the two can
    // be compared.
    Ref<CFStringRef> home(HL40HomeCopyPath());
    // Reset before the assertions, because a failing ASSERT leaves the test at once and the root
    // would stay set for later tests.
    HL40PreferencesSetRoot(nullptr);
    ASSERT_EQ(CFArrayGetCount(folders), 2);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(folders, 0))), text(home) + "/Library/PreferencePanes");
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(folders, 1))), "/tmp/hl40-root/Library/PreferencePanes");
    // An unknown kind gives null, not an empty array, which is why sample checks the array before
    // counting.
    EXPECT_EQ(HL40BundleSearchPathCopy(CFSTR("Unknown")), nullptr);
}

// A program whose bundle has its own Library folder (as the build lays in a program's bundle) searches it between
// the user's and the system's; the test program's own folder has none, as the previous test shows.
TEST_F(BundleTest, SearchPathHoldsTheProgramsBundlesOwnLibraryFolder)
{
    // The fixture's variable names folders for this very kind, and this test wants the default
    // path.
    unsetenv("HL40_BUNDLE_PATH_QUICKTIME");
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/hl40-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string app = std::string(folder) + "/Program.app";
    const std::string own = app + "/Contents/Library/QuickTime";
    std::filesystem::create_directories(own);
    HL40BundleSetMainBundlePath(app.c_str());
    HL40PreferencesSetRoot("/tmp/hl40-root");
    // Both searches run while the folder still exists. One kind has its folder in the program's
    // bundle and the other doesn't, so the expected counts are 3 and 2.
    Ref<CFArrayRef> folders(HL40BundleSearchPathCopy(kHL40BundleKindQuickTime));
    Ref<CFArrayRef> panes(HL40BundleSearchPathCopy(kHL40BundleKindPreferencePanes));
    HL40PreferencesSetRoot(nullptr);
    // Root, main bundle path and folder are all put back before the first check of the results.
    HL40BundleSetMainBundlePath(nullptr);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(CFArrayGetCount(folders), 3);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(folders, 1))), own);
    EXPECT_EQ(text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(folders, 2))), "/tmp/hl40-root/Library/QuickTime");
    EXPECT_EQ(CFArrayGetCount(panes), 2);  // the bundle has no folder of that kind
}

TEST_F(BundleTest, ResourcesByNameTypeAndFolder)
{
    CFBundleRef bundle = sample();
    ASSERT_NE(bundle, nullptr);
    std::string resources = HL40_TEST_PLUGINS "/QuickTime/Sample.component/Contents/Resources";
    // The extension may come as the type or within the name. Helper.app shows that a folder counts
    // as a resource, and Localizable that the en.lproj folder is searched without being named. A
    // wrong type or subfolder gives no URL instead of a near match.
    struct Case {
        const char* name;
        CFStringRef type;
        CFStringRef subDir;
        std::string expected;
    } cases[] = {
        {"Picture", CFSTR("png"), nullptr, resources + "/Picture.png"},
        {"Picture.png", nullptr, nullptr, resources + "/Picture.png"},
        {"Helper", CFSTR("app"), nullptr, resources + "/Helper.app"},
        {"Localizable", CFSTR("strings"), nullptr, resources + "/en.lproj/Localizable.strings"},
        {"Picture", CFSTR("icns"), nullptr, "<none>"},
        {"Picture", CFSTR("png"), CFSTR("Elsewhere"), "<none>"},
    };
    for (const Case& c : cases) {
        Ref<CFStringRef> name(makeString(c.name));
        Ref<CFURLRef> url(CFBundleCopyResourceURL(bundle, name, c.type, c.subDir));
        EXPECT_EQ(pathOf(url), c.expected) << c.name;
    }
    Ref<CFArrayRef> tables(CFBundleCopyResourceURLsOfType(bundle, CFSTR("strings"), nullptr));
    // The count and the first entry depend on the sample's contents, so adding a strings file to
    // it can change both.
    ASSERT_EQ(CFArrayGetCount(tables), 3);
    EXPECT_EQ(pathOf(static_cast<CFURLRef>(CFArrayGetValueAtIndex(tables, 0))), resources + "/Damaged.strings");
}

TEST_F(BundleTest, LocalizedStringsByTableWithDefaults)
{
    CFBundleRef bundle = sample();
    ASSERT_NE(bundle, nullptr);
    // A null table means Localizable. A key that isn't found gives the default value, or the key
    // itself if that value is null or empty: "Missing" with "Default text" gives "Default text",
    // and with "" gives "Missing". A damaged table also leads to the default. The literal with the
    // accented capital is split because the following c would be read as a hex digit.
    struct Case {
        CFStringRef key;
        CFStringRef value;
        CFStringRef table;
        std::string expected;
    } cases[] = {
        {CFSTR("Greeting"), nullptr, nullptr, "Hello, world"},
        {CFSTR("Escapes"), nullptr, CFSTR("Localizable"), "tab\there \"quoted\" \xc3\xa9"},
        {CFSTR("Bare"), CFSTR("unused"), nullptr, "bare key"},
        {CFSTR("CFBundleName"), CFSTR(""), CFSTR("InfoPlist"), "\xc3\x89" "chantillon"},  // a UTF-16 table
        {CFSTR("Missing"), CFSTR(""), CFSTR("InfoPlist"), "Missing"},
        {CFSTR("Missing"), CFSTR("Default text"), nullptr, "Default text"},
        {CFSTR("Missing"), nullptr, CFSTR("NoSuchTable"), "Missing"},
        {CFSTR("Unterminated"), CFSTR("fallback"), CFSTR("Damaged"), "fallback"},
    };
    for (const Case& c : cases) {
        Ref<CFStringRef> localized(CFBundleCopyLocalizedString(bundle, c.key, c.value, c.table));
        EXPECT_EQ(text(localized), c.expected) << text(c.key);
    }
}

TEST_F(BundleTest, ExecutableLoadsResolvesByNameAndUnloads)
{
    CFBundleRef bundle = sample();
    ASSERT_NE(bundle, nullptr);
    // Holds because no other test loads the sample itself in this process, and this one unloads it
    // at the end.
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
    CFErrorRef error = nullptr;
    ASSERT_TRUE(CFBundleLoadExecutableAndReturnError(bundle, &error));
    auto answer = reinterpret_cast<int (*)(int)>(CFBundleGetFunctionPointerForName(bundle, CFSTR("HL40SampleBundleAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(21), 42);
    // The pointer is the address of the symbol, read directly as characters, so the symbol must be
    // a character array and not a pointer to one.
    EXPECT_STREQ(static_cast<const char*>(CFBundleGetDataPointerForName(bundle, CFSTR("HL40SampleBundleName"))), "Sample");
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("NoSuchFunction")), nullptr);
    // The function and data pointers obtained above point into the executable, so they must not be
    // used after this.
    CFBundleUnloadExecutable(bundle);
    EXPECT_FALSE(CFBundleIsExecutableLoaded(bundle));
}

TEST_F(BundleTest, ABundleWithoutExecutableRefusesToLoadWithAReason)
{
    Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(
        nullptr, CFSTR(HL40_TEST_PLUGINS "/QuickTime/Sample.component/Contents/Resources/Helper.app"), kCFURLPOSIXPathStyle, true));
    Ref<CFBundleRef> helper(CFBundleCreate(nullptr, url));
    // A bundle without an executable can still be created; the refusal comes with the attempt to
    // load it.
    ASSERT_NE(helper.ref, nullptr);
    CFErrorRef error = nullptr;
    EXPECT_FALSE(CFBundleLoadExecutableAndReturnError(helper, &error));
    ASSERT_NE(error, nullptr);
    Ref<CFStringRef> reason(CFErrorCopyDescription(error));
    EXPECT_NE(text(reason).find("no executable"), std::string::npos);
    // The error belongs to the caller, and the description taken from it is a separate object with
    // its own Ref.
    CFRelease(error);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(helper, CFSTR("anything")), nullptr);
}

// Copies of the sample bundle in a folder of root's that only root may change, and in one that anyone may.
class RootsAndOthersCopies {
public:
    RootsAndOthersCopies()
    {
        char pattern[] = "/tmp/hl40-bundle-copies-XXXXXX";
        m_folder = mkdtemp(pattern) ? pattern : "";
        std::filesystem::create_directory(others());
        // Set in a step of its own because the mode of a newly created folder is cut down by the
        // process's umask.
        std::filesystem::permissions(others(), std::filesystem::perms::all);
        for (const std::filesystem::path& folder : {roots(), others()})
            std::filesystem::copy(HL40_TEST_PLUGINS "/QuickTime/Sample.component", folder / "Sample.component",
                                  std::filesystem::copy_options::recursive);
    }
    ~RootsAndOthersCopies() { std::filesystem::remove_all(m_folder); }
    std::filesystem::path roots() const { return m_folder; }
    std::filesystem::path others() const { return m_folder / "anyones"; }

private:
    std::filesystem::path m_folder;
};

// False covers both a bundle that can't be created and one whose executable is refused.
bool loads(const std::filesystem::path& bundle)
{
    Ref<CFStringRef> path(makeString(bundle.string()));
    Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true));
    Ref<CFBundleRef> made(CFBundleCreate(nullptr, url));
    return made.ref && CFBundleLoadExecutable(made);
}

// With raised rights (real user 65534, effective root) a program not installed searches no folder, whatever the
// variable names, and a bundle's executable loads only where root alone could have put it.
TEST_F(BundleTest, WithRaisedRightsNothingIsSearchedOrLoadedThatOthersCouldHavePut)
{
    // Only root can take a different real user id and keep the effective one.
    if (getuid() != 0)
        GTEST_SKIP() << "raised rights are made from root";
    RootsAndOthersCopies copies;
    // Separate bits, so that one exit status can carry several findings: folders searched and
    // root's copy refused give 1 + 4 = 5.
    enum { kSearched = 1, kOthersLoaded = 2, kRootsRefused = 4, kNotRaised = 8 };
    pid_t child = fork();
    if (child == 0) {
        // Changes the real user id and leaves the effective and saved ones at 0. This happens in
        // the child, so the test process keeps its own ids.
        if (setresuid(65534, 0, 0) != 0)
            _exit(kNotRaised);
        Ref<CFArrayRef> folders(HL40BundleSearchPathCopy(kHL40BundleKindQuickTime));
        const bool othersLoaded = loads(copies.others() / "Sample.component");
        const bool rootsLoaded = loads(copies.roots() / "Sample.component");
        // _exit runs no destructors, so the child doesn't delete the copies that the parent still
        // owns and will remove.
        _exit((CFArrayGetCount(folders) ? kSearched : 0) | (othersLoaded ? kOthersLoaded : 0)
              | (rootsLoaded ? 0 : kRootsRefused));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int seen = WEXITSTATUS(status);
    // Checked before the other bits: a child that couldn't change its ids tried nothing, and its
    // clear bits would look like success.
    ASSERT_FALSE(seen & kNotRaised);
    EXPECT_FALSE(seen & kSearched) << "the variable's folders were searched";
    EXPECT_FALSE(seen & kOthersLoaded) << "an executable that anyone could have put there was loaded";
    EXPECT_FALSE(seen & kRootsRefused) << "root's own copy was refused";
}

}  // namespace
