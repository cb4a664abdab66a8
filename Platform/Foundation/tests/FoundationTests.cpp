// Paths, property-list files and serialization, user defaults, the file manager, notifications, bundles,
// value transformers and the calendar.
#include <Foundation/Foundation.h>

#include <CoreFoundation/HL40Bundle.h>
#include <CoreFoundation/HL40Preferences.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Homes under a moved root are <root>/home/<user name>.
std::string userName()
{
    // getpwuid() gives null for a user without an entry, and the numeric id then takes the place
    // of the name.
    const passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_name : std::to_string(getuid());
}

// Gives each test a new temporary folder as the root for preferences and a place for its files.
// The test framework builds a fresh object per test, so no state passes from one to the next
// through its members.
class FoundationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp() writes the chosen name over
        // the X characters.
        char folder[] = "/tmp/hl40-foundation-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_root = folder;
        HL40PreferencesSetRoot(folder);
    }
    void TearDown() override
    {
        // The root is reset before the folder goes, so that nothing is looked up under a removed
        // folder.
        HL40PreferencesSetRoot(nullptr);
        NSFileManager::defaultManager()->removeItemAtPath(NSString::string(m_root));
    }
    NSString* inRoot(const std::string& relative) { return NSString::string(m_root + "/" + relative); }

    // As a member, the pool outlives SetUp(), the test body and TearDown(), so strings from
    // inRoot() need no ownership of their own.
    NSAutoreleasePool m_pool;
    std::string m_root;
};

TEST_F(FoundationTest, PathsStandardizeAndExpandUnderTheMovedHome)
{
    // Dot components, doubled slashes and a trailing slash disappear, and a double dot takes the
    // component before it away: /a/b/../c/./d becomes /a/c/d. At the root there is nothing to
    // take, so /../a is /a. A relative path and another user's home stay as written.
    struct Case {
        const char* path;
        std::string standardized;
    } cases[] = {
        {"~/Library/./Preferences//x.plist/", m_root + "/home/" + userName() + "/Library/Preferences/x.plist"},
        {"~", m_root + "/home/" + userName()},
        {"/a/b/../c/./d", "/a/c/d"},
        {"/../a", "/a"},
        {"relative/../x", "relative/../x"},
        {"~other/x", "~other/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSString::string(c.path)->stringByStandardizingPath()->utf8(), c.standardized) << c.path;
    NSString* file = NSSTR("/Library/Preferences/com.velnor.HDMICalibration.plist");
    // The name holds several dots, and only the part after the last one counts as the extension.
    EXPECT_EQ(file->lastPathComponent()->utf8(), "com.velnor.HDMICalibration.plist");
    EXPECT_EQ(file->pathExtension()->utf8(), "plist");
    EXPECT_EQ(file->stringByDeletingPathExtension()->utf8(), "/Library/Preferences/com.velnor.HDMICalibration");
    EXPECT_EQ(file->stringByDeletingLastPathComponent()->utf8(), "/Library/Preferences");
    EXPECT_EQ(NSSTR("/")->stringByAppendingPathComponent(NSSTR("Applications"))->utf8(), "/Applications");
    // A leading dot marks a hidden name and does not begin an extension.
    EXPECT_EQ(NSSTR(".hidden")->pathExtension()->utf8(), "");
    // The root slash counts as a component, then come two folders and the file name. Keeping the
    // slash is what lets the next line rebuild an absolute path.
    EXPECT_EQ(file->pathComponents()->count(), 4u);
    EXPECT_EQ(NSString::pathWithComponents(file->pathComponents())->utf8(), file->utf8());
}

TEST_F(FoundationTest, PropertyListFilesInBothFormatsWithMutableContainers)
{
    auto* tree = NSMutableDictionary::dictionary();
    tree->setObject(NSArray::arrayWithObjects({NSSTR("DoNotCache"), NSNumber::numberWithInt(1)}), NSSTR("entry"));
    NSString* path = inRoot("tree.plist");
    ASSERT_TRUE(tree->writeToFile(path, true));
    NSDictionary* back = NSDictionary::dictionaryWithContentsOfFile(path);
    ASSERT_NE(back, nullptr);
    // The tree is mutable and the one read back is not, so equality must go by content alone.
    EXPECT_TRUE(back->isEqual(tree));
    EXPECT_EQ(NSArray::arrayWithContentsOfFile(path), nullptr);  // the root is not an array

    NSError* error = nullptr;
    NSData* binary = NSPropertyListSerialization::dataWithPropertyList(tree, NSPropertyListBinaryFormat_v1_0, 0, &error);
    ASSERT_NE(binary, nullptr);
    // Set to no known format first, so that the check below proves that the reader filled it in.
    NSPropertyListFormat format = 0;
    id read = NSPropertyListSerialization::propertyListWithData(binary, NSPropertyListMutableContainers, &format, &error);
    EXPECT_EQ(format, NSPropertyListBinaryFormat_v1_0);
    auto* mutableRead = dynamic_cast<NSMutableDictionary*>(read);
    ASSERT_NE(mutableRead, nullptr);
    // The array was immutable when it was written; the option must make nested containers mutable,
    // not just the root.
    EXPECT_NE(dynamic_cast<NSMutableArray*>(mutableRead->objectForKey(NSSTR("entry"))), nullptr);

    // The data starts with the signature of the binary format but has nothing usable behind it, so
    // it passes for a property list until it is parsed. The 15 bytes are 8 of signature and 7 of
    // text.
    EXPECT_EQ(NSPropertyListSerialization::propertyListWithData(NSData::dataWithBytes("bplist00garbage", 15), 0,
                                                                nullptr, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 3840);
    // A plain NSObject has no property-list form, so writing must fail with null as well.
    EXPECT_EQ(NSPropertyListSerialization::dataWithPropertyList(NSAutoreleased<NSObject>(), NSPropertyListXMLFormat_v1_0,
                                                                0, &error),
              nullptr);
}

TEST_F(FoundationTest, UserDefaultsStoreInTheDomainOverRegisteredDefaults)
{
    // adopt() takes over the reference that new made, so the object is released with the NSRef.
    NSRef<NSUserDefaults> defaults = NSRef<NSUserDefaults>::adopt(new NSUserDefaults(NSSTR("com.velnor.kdt.Lopaki_Capture")));
    defaults->registerDefaults(NSDictionary::dictionaryWithObjectsAndKeys(
        {{NSSTR("volume"), NSNumber::numberWithDouble(0.5)}, {NSSTR("folder"), NSSTR("~/Movies")}}));
    // Nothing is stored yet, so 0.5 comes from the registered defaults; the 0.8 set next must hide
    // it.
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(NSSTR("volume")), 0.5);
    defaults->setDouble(0.8, NSSTR("volume"));
    defaults->setBool(true, NSSTR("showVolumes"));
    EXPECT_TRUE(defaults->synchronize());
    // Shows that the values reached a file under the test's own root.
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(
        inRoot("home/" + userName() + "/Library/Preferences/com.velnor.kdt.Lopaki_Capture.plist")));
    // A second object on the same domain shares the stored values but has no registered defaults,
    // which tells the two sources apart.
    NSRef<NSUserDefaults> again = NSRef<NSUserDefaults>::adopt(new NSUserDefaults(NSSTR("com.velnor.kdt.Lopaki_Capture")));
    EXPECT_DOUBLE_EQ(again->doubleForKey(NSSTR("volume")), 0.8);
    EXPECT_TRUE(again->boolForKey(NSSTR("showVolumes")));
    EXPECT_EQ(again->stringForKey(NSSTR("folder")), nullptr);  // registered defaults are not stored
    // With the stored 0.8 gone, the registered 0.5 is visible again.
    defaults->removeObjectForKey(NSSTR("volume"));
    EXPECT_DOUBLE_EQ(defaults->doubleForKey(NSSTR("volume")), 0.5);
}

// A stored number of any kind or size reads back as the integer nearest to it: NaN as 0, beyond the range its end.
TEST_F(FoundationTest, UserDefaultsIntegersAreDefinedForEveryStoredNumber)
{
    NSRef<NSUserDefaults> defaults = NSRef<NSUserDefaults>::adopt(new NSUserDefaults(NSSTR("com.velnor.kdt.Numbers")));
    // Fractions are cut toward zero, so -2.9 reads as -2 and not -3. INT64_MAX also checks that
    // integers are not passed through a double, which cannot hold it exactly and would round it to
    // 2 to the power of 63.
    const struct {
        NSNumber* stored;
        NSInteger read;
    } cases[] = {
        {NSNumber::numberWithLongLong(INT64_MAX), INT64_MAX},
        {NSNumber::numberWithLongLong(INT64_MIN), INT64_MIN},
        {NSNumber::numberWithDouble(std::nan("")), 0},
        {NSNumber::numberWithDouble(1e300), INT64_MAX},
        {NSNumber::numberWithDouble(-1e300), INT64_MIN},
        {NSNumber::numberWithDouble(-2.9), -2},
    };
    for (const auto& c : cases) {
        defaults->setObject(c.stored, NSSTR("number"));
        ASSERT_TRUE(defaults->synchronize());
        // A new object for each case, so the value comes from the domain and not from the object
        // that set it.
        NSRef<NSUserDefaults> again = NSRef<NSUserDefaults>::adopt(new NSUserDefaults(NSSTR("com.velnor.kdt.Numbers")));
        EXPECT_EQ(again->integerForKey(NSSTR("number")), c.read) << c.stored->doubleValue();
    }
}

TEST_F(FoundationTest, FileManagerCopiesMovesRemovesAndRefusesToOverwrite)
{
    NSFileManager* files = NSFileManager::defaultManager();
    NSError* error = nullptr;
    // The true asks for the missing parent folders a and a/b to be made too.
    ASSERT_TRUE(files->createDirectoryAtPath(inRoot("a/b/c"), true, nullptr, &error));
    ASSERT_TRUE(files->createFileAtPath(inRoot("a/b/c/file"), NSData::dataWithBytes("abc", 3), nullptr));
    // The target is relative, so a copied link points to the file beside it in the copy.
    ASSERT_EQ(symlink("file", inRoot("a/b/c/link")->UTF8String()), 0);
    ASSERT_TRUE(files->copyItemAtPath(inRoot("a"), inRoot("copy"), &error));
    EXPECT_TRUE(files->contentsAtPath(inRoot("copy/b/c/file"))->isEqual(NSData::dataWithBytes("abc", 3)));
    auto* linkAttributes = files->attributesOfItemAtPath(inRoot("copy/b/c/link"));
    // The copy must hold a link again, not a second copy of the file it points to.
    EXPECT_EQ(linkAttributes->objectForKey(NSFileType), NSFileTypeSymbolicLink);
    EXPECT_EQ(static_cast<NSNumber*>(files->attributesOfItemAtPath(inRoot("a/b/c/file"))->objectForKey(NSFileSize))->intValue(), 3);

    // The destination exists by now. The copy must fail with EEXIST and not merge into it or
    // replace it.
    EXPECT_FALSE(files->copyItemAtPath(inRoot("a"), inRoot("copy"), &error));
    EXPECT_EQ(error->code(), EEXIST);
    ASSERT_TRUE(files->moveItemAtPath(inRoot("copy"), inRoot("moved"), &error));
    // Starts as false, so the call has to set it for the check to pass.
    bool isFolder = false;
    EXPECT_TRUE(files->fileExistsAtPath(inRoot("moved/b"), &isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_FALSE(files->fileExistsAtPath(inRoot("copy")));
    // The file and the link; the entries for the folder itself and its parent are not counted.
    EXPECT_EQ(files->contentsOfDirectoryAtPath(inRoot("moved/b/c"))->count(), 2u);
    ASSERT_TRUE(files->removeItemAtPath(inRoot("moved"), &error));
    EXPECT_FALSE(files->fileExistsAtPath(inRoot("moved")));
    EXPECT_TRUE(files->fileExistsAtPath(inRoot("a/b/c/file")));  // the link's target stays
    // The folder was removed just above, so a second removal reports that it is missing.
    EXPECT_FALSE(files->removeItemAtPath(inRoot("moved"), &error));
    EXPECT_EQ(error->code(), ENOENT);
    // A file where a folder is wanted.
    EXPECT_FALSE(files->createDirectoryAtPath(inRoot("a/b/c/file/d"), true, nullptr, &error));
    // A path component that exists but is a regular file gives ENOTDIR, even when parent folders
    // may be made.
    EXPECT_EQ(error->code(), ENOTDIR);
}

TEST_F(FoundationTest, NotificationsReachMatchingObserversUntilRemoved)
{
    NSNotificationCenter* center = NSNotificationCenter::defaultCenter();
    auto* observer = NSAutoreleased<NSObject>();
    auto* sender = NSAutoreleased<NSObject>();
    std::vector<std::string> seen;
    // Matches by name, whoever sends it. The observer added next has no name and matches by sender
    // alone.
    center->addObserver(observer, [&](NSNotification* n) { seen.push_back("named " + n->name()->utf8()); },
                        NSSTR("BoxAttached"), nullptr);
    center->addObserver(observer, [&](NSNotification* n) { seen.push_back("from sender " + n->name()->utf8()); },
                        nullptr, sender);
    // Matches both registrations. The next post matches neither, having another name and no
    // sender, and the last one comes after the removal, so two entries remain, in the order of
    // registration.
    center->postNotificationName(NSSTR("BoxAttached"), sender);
    center->postNotificationName(NSSTR("BoxRemoved"), nullptr);
    // One call drops both registrations of this observer. The blocks refer to local variables and
    // must not stay in the shared center after the test.
    center->removeObserver(observer);
    center->postNotificationName(NSSTR("BoxAttached"), sender);
    EXPECT_EQ(seen, (std::vector<std::string>{"named BoxAttached", "from sender BoxAttached"}));

    NSDistributedNotificationCenter* distributed = NSDistributedNotificationCenter::defaultCenter();
    std::string received;
    distributed->addObserver(observer, [&](NSNotification* n) {
        // Joins the name, the object and a value from the user info, so one comparison shows that
        // all three arrived.
        received = n->name()->utf8() + " " + n->object()->description()->utf8() + " " +
                   static_cast<NSString*>(n->userInfo()->objectForKey(NSSTR("state")))->utf8();
    }, NSSTR("com.velnor.kdt.hl40.changed"), nullptr);
    distributed->postNotificationName(NSSTR("com.velnor.kdt.hl40.changed"), NSSTR("pane"),
                                      NSDictionary::dictionaryWithObjectsAndKeys({{NSSTR("state"), NSSTR("on")}}), true);
    // Distributed notifications arrive on the observer's run loop, never inside the post.
    EXPECT_EQ(received, "");
    // A time of 0 makes a single pass over what is ready, so the test does not wait if nothing was
    // delivered.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true);
    distributed->removeObserver(observer);
    EXPECT_EQ(received, "com.velnor.kdt.hl40.changed pane on");
}

TEST_F(FoundationTest, BundlesGiveResourcesAndLocalizedStrings)
{
    NSBundle* bundle = NSBundle::bundleWithPath(NSSTR(HL40_TEST_PLUGINS "/QuickTime/Sample.component"));
    ASSERT_NE(bundle, nullptr);
    // Compares pointers: looking a loaded path up by its identifier must give the same bundle
    // object, not a second one.
    EXPECT_EQ(NSBundle::bundleWithIdentifier(NSSTR("com.velnor.kdt.test.SampleBundle")), bundle);
    EXPECT_EQ(bundle->pathForResource(NSSTR("Picture"), NSSTR("png"))->utf8(),
              HL40_TEST_PLUGINS "/QuickTime/Sample.component/Contents/Resources/Picture.png");
    // The name exists with another extension, so the extension must take part in the search.
    EXPECT_EQ(bundle->pathForResource(NSSTR("Picture"), NSSTR("icns")), nullptr);
    EXPECT_EQ(bundle->localizedStringForKey(NSSTR("Greeting"), nullptr, nullptr)->utf8(), "Hello, world");
    EXPECT_EQ(bundle->localizedStringForKey(NSSTR("OkButton"), NSSTR("OK"), nullptr)->utf8(), "OK");
    EXPECT_EQ(NSLocalizedStringWithDefaultValue(NSSTR("NoKey"), NSSTR("InfoPlist"), bundle, NSSTR(""), "")->utf8(), "NoKey");
    EXPECT_EQ(static_cast<NSString*>(bundle->objectForInfoDictionaryKey(NSSTR("CFBundleName")))->utf8(), "Sample");
    // Loading is separate from reading resources, which worked above without it; isLoaded() must
    // follow both load() and unload().
    ASSERT_TRUE(bundle->load());
    EXPECT_TRUE(bundle->isLoaded());
    bundle->unload();
    EXPECT_FALSE(bundle->isLoaded());
    // A program outside an application bundle is its own folder's bundle.
    EXPECT_EQ(NSBundle::bundleForClass(typeid(FoundationTest)), NSBundle::mainBundle());
}

TEST_F(FoundationTest, AnApplicationsProgramFindsItsBundle)
{
    // The child is a process of its own, and the root set in SetUp() holds only for this one, so
    // it is passed through the environment. The child has its copy once popen() returns, and the
    // variable can go before any check leaves the test.
    setenv("HL40_PREFERENCES_ROOT", m_root.c_str(), 1);
    // popen() runs the command through the shell, and the quotes keep a path with spaces in one
    // piece.
    FILE* output = popen("'" HL40_TEST_APP "'", "r");
    unsetenv("HL40_PREFERENCES_ROOT");
    ASSERT_NE(output, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof(line), output), nullptr);
    // Waits for the child; 0 means that it ended normally with exit status 0.
    EXPECT_EQ(pclose(output), 0);
    // The program prints three fields on one line, and fgets() keeps the line break at its end.
    EXPECT_STREQ(line, "com.velnor.kdt.test.SampleApp|Play|unset\n");
}

TEST_F(FoundationTest, ValueTransformersByNameAndTheGregorianDate)
{
    NSValueTransformer* negate = NSValueTransformer::valueTransformerForName(NSNegateBooleanTransformerName);
    ASSERT_NE(negate, nullptr);
    // Goes through the built-in negation, which turns true into false.
    EXPECT_FALSE(static_cast<NSNumber*>(negate->transformedValue(NSNumber::numberWithBool(true)))->boolValue());
    NSValueTransformer* isNil = NSValueTransformer::valueTransformerForName(NSSTR("NSIsNil"));
    EXPECT_TRUE(static_cast<NSNumber*>(isNil->transformedValue(nullptr))->boolValue());
    // The null test allows no reverse, so the base class raises.
    EXPECT_THROW(isNil->reverseTransformedValue(nullptr), NSException);
    // The base class returns its input unchanged and can be registered as it is. Setting null
    // under the same name then removes it.
    NSValueTransformer::setValueTransformer(NSAutoreleased<NSValueTransformer>(), NSSTR("Identity"));
    EXPECT_NE(NSValueTransformer::valueTransformerForName(NSSTR("Identity")), nullptr);
    NSValueTransformer::setValueTransformer(nullptr, NSSTR("Identity"));
    EXPECT_EQ(NSValueTransformer::valueTransformerForName(NSSTR("Identity")), nullptr);

    // Calendar results depend on the time zone, so it is fixed to have the same day on every
    // machine.
    setenv("TZ", "UTC", 1);
    NSCalendar* calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    // Counted from the start of 2001, 284040000 seconds are 3287.5 days. The nine years to 2010
    // have 9 * 365 + 2 = 3287 days, with leap days in 2004 and 2008, so the date is noon on 1
    // January 2010.
    NSDateComponents* parts = calendar->components(NSCalendarUnitYear | NSCalendarUnitMonth | NSCalendarUnitDay,
                                                   NSDate::dateWithTimeIntervalSinceReferenceDate(284040000.0));
    EXPECT_EQ(parts->year, 2010);
    EXPECT_EQ(parts->month, 1);
    EXPECT_EQ(parts->day, 1);
    // The hour was not asked for and must be marked as undefined, not given as 0 or 12.
    EXPECT_EQ(parts->hour, NSDateComponentUndefined);
    // Without an hour the components mean midnight, which is 12 hours before the noon they were
    // taken from.
    EXPECT_DOUBLE_EQ(calendar->dateFromComponents(parts)->timeIntervalSinceReferenceDate(), 284040000.0 - 12 * 3600);
    unsetenv("TZ");
}

// Numbers read from files become integers without undefined conversions: NaN gives 0, a value beyond a type's
// range its nearest limit, whether the number came as a real, a stored CFNumber or text.
TEST(NumberConversions, EveryRealAndEveryTextHasAnInteger)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The value 9223372036854775808 is 2 to the power of 63, one more than a long long holds, so
    // it stops at the limit, while its negative is exactly the lowest one. 4294967296.5 is too
    // large for both 32-bit types but fits a long long once its fraction is cut. Negative reals
    // give 0 as unsigned.
    const struct {
        double real;
        int asInt;
        unsigned asUnsigned;
        long long asLongLong;
    } cases[] = {
        {nan, 0, 0u, 0},
        {1e308, INT_MAX, UINT_MAX, LLONG_MAX},
        {-1e308, INT_MIN, 0u, LLONG_MIN},
        {9223372036854775808.0, INT_MAX, UINT_MAX, LLONG_MAX},
        {-9223372036854775808.0, INT_MIN, 0u, LLONG_MIN},
        {4294967296.5, INT_MAX, UINT_MAX, 4294967296},
        {-2.9, -2, 0u, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.real);
        CFNumberRef stored = CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.real);
        // The same real is tried as a number made directly and as one taken from CF, since both
        // must follow the same rules.
        for (NSNumber* number : {NSNumber::numberWithDouble(c.real), NSNumber::fromCF(stored)}) {
            EXPECT_EQ(number->intValue(), c.asInt);
            EXPECT_EQ(number->unsignedIntValue(), c.asUnsigned);
            EXPECT_EQ(number->longLongValue(), c.asLongLong);
            EXPECT_EQ(number->integerValue(), c.asLongLong);
        }
        CFRelease(stored);
    }
    // An integer too large for an int stops at the nearest limit, as a real does.
    NSNumber* limit = NSNumber::numberWithLongLong(LLONG_MIN);
    EXPECT_EQ(limit->intValue(), INT_MIN);
    EXPECT_EQ(NSNumber::numberWithLongLong(LLONG_MAX)->intValue(), INT_MAX);
    EXPECT_EQ(NSNumber::numberWithInt(-1)->unsignedIntValue(), 4294967295u);  // an integer wraps as in C
    // Twenty digits exceed even 64 bits. The next text fits 64 bits exactly but not an int, so
    // both end at a limit of int.
    EXPECT_EQ(NSSTR("99999999999999999999")->intValue(), INT_MAX);
    EXPECT_EQ(NSSTR("-9223372036854775808")->intValue(), INT_MIN);
    // Text is read as an integer up to the first character that is not a digit, so the exponent is
    // ignored and 1 remains; the real 1e308 above gives INT_MAX.
    EXPECT_EQ(NSSTR("1e308")->intValue(), 1);
    // There are no digits to read, which gives 0, the same result as for a real NaN.
    EXPECT_EQ(NSSTR("nan")->integerValue(), 0);
}

}  // namespace
