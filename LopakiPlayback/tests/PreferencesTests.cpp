// The application's preferences: what each setter leaves in the domain's file, stored values of the wrong type or
// range read as defaults, the grab path typed in the preferences, and the grab file names.
#include "TemporaryPreferencesRoot.h"
#include "ViewRendering.h"

#include "FrameGrabDelegate.h"
#include "MainWindowClass.h"
#include "MyApplicationDelegate.h"
#include "PlayerDefaults.h"

#include <CoreFoundation/HL40Preferences.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSValue.h>

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Names the plist that stored() opens by path, so it has to match the domain the application
// writes to.
constexpr const char* kDomain = "com.velnor.kdt.LoPaKi-Playback";

// Each test gets a new fixture object, and with it its own preferences root. The shared defaults
// object outlives a test, so it is dropped at both ends; TearDown runs before the root member is
// destroyed.
struct Preferences : ::testing::Test {
    void SetUp() override
    {
        startHeadlessApplication();
        NSUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }
    // The domain as a program started now would read it from its file.
    NSDictionary* stored()
    {
        // Pushes pending changes out first, because the next lines read the file directly and
        // bypass the defaults object.
        NSUserDefaults::standardUserDefaults()->synchronize();
        std::string file = (preferences.home() / "Library/Preferences" / (std::string(kDomain) + ".plist")).string();
        return NSDictionary::dictionaryWithContentsOfFile(NSString::string(file));
    }
    // Writes values as a hand-edited file would hold them, then starts the application anew.
    NSRef<MyApplicationDelegate> launchWith(std::initializer_list<std::pair<const char*, id>> values)
    {
        auto* defaults = NSUserDefaults::standardUserDefaults();
        // The values go in without any type or range check, which is how a test plants text under
        // a numeric key.
        for (auto [key, value] : values)
            defaults->setObject(value, NSString::string(key));
        // The order matters: the values must reach the file before the defaults object holding
        // them is dropped, and the delegate is created last so that it starts from what the file
        // says.
        defaults->synchronize();
        NSUserDefaults::resetStandardUserDefaults();
        preferences.reopen();
        return NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
    }

    TemporaryPreferencesRoot preferences;
};

TEST_F(Preferences, EachSetterWritesItsKeyAtOnce)
{
    auto app = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
    app->setTimecodeFormat(0);
    app->setUseCCAudioTrack(true);
    app->setCcAudioTrack(3);
    app->setAfdAudioTrack(4);
    app->setDisplayFrameGrab(false);
    app->setGrabFileFormat(1);
    // A fractional value shows that the quality is stored without being rounded to a whole number.
    app->setGrabQuality(55.5);
    app->setGrabSuffixType(1);
    app->setIsLooping(false);
    app->setMuteAudio(true);
    app->setShowFileInfo(true);
    app->setGrabSuffixNumber(9);  // not stored: it lives as long as the application
    NSDictionary* file = stored();
    ASSERT_NE(file, nullptr);
    const struct {
        const char* key;
        double value;
    } expected[] = {{"timecodeFormat", 0}, {"useCCAudioTrack", 1},   {"ccAudioTrack", 3},   {"afdAudioTrack", 4},
                    {"displayFrameGrabOptions", 0}, {"grabFileFormat", 1}, {"grabQuality", 55.5},
                    {"grabSuffixType", 1}, {"isLooping", 0},    {"muteAudio", 1},      {"showFileInfo", 1}};
    for (const auto& e : expected) {
        // The cast gives null both for a missing key and for a value that is not a number, so
        // either one stops the test with the key's name.
        auto* number = dynamic_cast<NSNumber*>(file->objectForKey(NSString::string(e.key)));
        ASSERT_NE(number, nullptr) << e.key;
        EXPECT_DOUBLE_EQ(number->doubleValue(), e.value) << e.key;
    }
    EXPECT_EQ(file->objectForKey(NSSTR("grabSuffixNumber")), nullptr);
    EXPECT_TRUE(app->askGrabOverwrite());
    EXPECT_TRUE(app->enableStartAt());
    // The titles name what choosing the item would do, not the present state: looping is off, so
    // it offers to loop; audio is muted, so it offers to unmute.
    EXPECT_STREQ(app->menuTitleIsLooping()->UTF8String(), "Loop Playback");
    EXPECT_STREQ(app->menuTitleMuteAudio()->UTF8String(), "Unmute Audio");
}

TEST_F(Preferences, StoredValuesOfTheWrongTypeOrRangeReadAsDefaults)
{
    NSRef<MyApplicationDelegate> app = launchWith({
        {"timecodeFormat", NSNumber::numberWithInt(2)},  // read as a bool: non-drop
        {"ccAudioTrack", NSSTR("seven")},
        {"afdAudioTrack", NSNumber::numberWithInt(99)},
        {"grabQuality", NSNumber::numberWithDouble(250)},
        {"grabSuffixType", NSNumber::numberWithInt(-3)},
        {"grabPath", NSNumber::numberWithInt(5)},
        {"isLooping", NSSTR("no")},
        {"grabFileFormat", NSNumber::numberWithInt(12)},  // kept: the grab writes JPEG for it
    });
    EXPECT_EQ(app->timecodeFormat(), 1);
    EXPECT_EQ(app->ccAudioTrack(), 16);
    EXPECT_EQ(app->afdAudioTrack(), 15);
    EXPECT_DOUBLE_EQ(app->grabQuality(), 100);
    EXPECT_EQ(app->grabSuffixType(), 0);
    EXPECT_STREQ(app->grabPath()->UTF8String(), PlayerDefaults::defaultGrabPath()->UTF8String());
    // The text "no" is not interpreted as a false value; looping stays on.
    EXPECT_TRUE(app->isLooping());
    EXPECT_EQ(app->grabFileFormat(), 12);
    // The stored 2 was read as 1, and passing the preferences on turns that into non-drop display.
    // The flag is the inverse of the format: 0 means drop frame.
    app->sendPreferences();
    EXPECT_FALSE(app->isDropFrame());

    // Numbers are held to the slider's range of 0 to 800, so 1200 gives 800 and -5 gives 0, while
    // 250 passes unchanged. Text gives 400, the slider position with gain 1.
    const struct {
        id stored;
        double volume;
    } volumes[] = {{NSNumber::numberWithDouble(1200), 800},
                   {NSNumber::numberWithDouble(-5), 0},
                   {NSNumber::numberWithDouble(250), 250},
                   {NSSTR("loud"), 400}};
    for (const auto& v : volumes) {
        // The returned delegate is released at once, since the volume is read through
        // PlayerDefaults. Each round overwrites the value left by the one before.
        launchWith({{"volume", v.stored}});
        EXPECT_DOUBLE_EQ(PlayerDefaults::volume(), v.volume);
    }
}

TEST_F(Preferences, DropFrameDisplayFollowsAStoredZeroAfterLaunch)
{
    NSRef<MyApplicationDelegate> app = launchWith({{"timecodeFormat", NSNumber::numberWithInt(0)}});
    // Called by hand because no main loop runs in this test.
    app->applicationDidFinishLaunching(NSApp);
    EXPECT_TRUE(app->isDropFrame());
}

TEST_F(Preferences, TypedGrabPathIsExpandedAndTrimmedAndAFolderIsRefused)
{
    auto app = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
    std::string home = NSSTR("~")->stringByExpandingTildeInPath()->utf8();
    // The leading spaces have to go before the tilde is expanded, as a tilde counts only at the
    // start of a path.
    EXPECT_TRUE(app->_splitValidPath(NSSTR("  ~/Pictures/shot  ")));
    EXPECT_EQ(app->grabPath()->utf8(), home + "/Pictures/shot");
    EXPECT_EQ(static_cast<NSString*>(stored()->objectForKey(NSSTR("grabPath")))->utf8(), home + "/Pictures/shot");
    // A path ending in a slash names no file. The last one ends in a slash only once its trailing
    // space is trimmed.
    for (const char* refused : {"~/Pictures/", "   ", "/tmp/grabs/ "})
        EXPECT_FALSE(app->_splitValidPath(NSString::string(refused))) << refused;
    // A refused path leaves the last accepted one in place.
    EXPECT_EQ(app->grabPath()->utf8(), home + "/Pictures/shot");
}

TEST(FrameGrabNames, BasePathSuffixAndExtension)
{
    std::time_t noon = 1700000000;  // a fixed time; its local text is computed the same way below
    char dated[64];
    std::tm local{};
    localtime_r(&noon, &local);
    // The leading space is part of the suffix and separates the date from the base name.
    std::strftime(dated, sizeof dated, " %Y-%m-%d %H.%M.%S", &local);
    // Suffix type 0 adds nothing, 1 adds a plus sign and the number padded to three digits, 2 adds
    // the time. So 6 becomes +006, while 1234 keeps all four digits. Known image extensions are
    // stripped from the end repeatedly, so shot.png.jpg becomes shot before .tiff is added. Dot
    // segments are resolved, and a relative path yields an empty name.
    const struct {
        const char* path;
        int32_t format, suffixType, number;
        std::string expected;
    } cases[] = {
        {"/Users/me/Documents/VelnorLopakiGrab", 4, 1, 6, "/Users/me/Documents/VelnorLopakiGrab+006.png"},
        {"/a/my.gifs/x", 4, 0, 0, "/a/my.gifs/x.png"},  // extensions go only at the end
        {"/p/shot.png", 3, 0, 0, "/p/shot.jpg"},
        {"/p/shot.png.jpg", 0, 0, 0, "/p/shot.tiff"},
        {"/p/shot", 12, 0, 0, "/p/shot.jpg"},  // a format outside 0 to 5: JPEG
        {"/p/shot", 5, 1, 1234, "/p/shot+1234.jp2"},
        {"/p/../q/./shot", 1, 2, 0, std::string("/q/shot") + dated + ".bmp"},
        {"relative/shot", 4, 0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameGrabDelegate::nextFileName(NSString::string(c.path), c.format, c.suffixType, c.number, noon),
                  c.expected)
            << c.path;
}

TEST(Volume, SliderValuesMapToGainsFromSilenceToEight)
{
    // The points lie on two straight lines meeting at 400. Up to there the gain is slider / 400,
    // so 200 gives 0.5; above it each step adds 7 / 400, so 600 gives 1 + 3.5 = 4.5.
    const struct {
        double slider, gain;
    } cases[] = {{0, 0}, {200, 0.5}, {400, 1}, {600, 4.5}, {800, 8}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(MainWindowClass::_getVolumeFromSlider(c.slider), c.gain) << c.slider;
}

}  // namespace
