// The capture settings in their domain file (fresh, on the Tesk, damaged values, cancel) and the names of the next
// movie and frame grab.
#include "CaptureTestSupport.h"
#include "CapturePaths.h"
#include "PreferencesController.h"

#include <CoreFoundation/HL40Preferences.h>
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace CaptureTest;

namespace {

// Checks how the capture settings survive a trip through their domain file and how the next output
// paths are built from them. The fixture points the preferences root at a temporary folder before
// each test and resets it afterwards, so a test starts from a domain without stored values.
// Settings are changed in one controller, or written key by key, and then loaded again to see what
// comes back. The path tests use no controller: they fill a Preferences directly and pass it to
// the naming functions, which can also change its file number.
class CapturePreferences : public ::testing::Test {
protected:
    void SetUp() override { HL40PreferencesSetRoot(root.path().c_str()); }
    void TearDown() override { HL40PreferencesSetRoot(nullptr); }

    // Writes one key behind the controller's back, which is how values get in that the controller
    // would not save itself. A null value takes the key out again, so the next load falls back to
    // the registered default.
    void store(const char* key, id value)
    {
        PreferencesController::userDefaults()->setObject(value, NSString::string(key));
        PreferencesController::userDefaults()->synchronize();
    }

    TempFolder root{"preferences"};
};

TEST_F(CapturePreferences, AFreshDomainLoadsTheRegisteredDefaults)
{
    PreferencesController controller;
    controller.loadUserDefaults();
    const Preferences& p = controller.capturePreferences();
    EXPECT_EQ(std::string(NSHomeDirectory()->UTF8String()) + "/Movies", p.moviePath);
    EXPECT_EQ("untitled", p.movieName);
    EXPECT_EQ("~/Pictures/untitled", p.frameGrabBaseFilePath);
    EXPECT_EQ(16u, p.numberOfAudioTracks);
    EXPECT_TRUE(p.reportDroppedFrames);
    EXPECT_FALSE(p.captureVideoOnly);
    EXPECT_EQ(0, p.frameGrabFileFormat);
    for (int track = 1; track <= 16; ++track)
        EXPECT_EQ(1.0f, controller.loadVolumeForTrack(track));

    // The Tesk flag is set before the load here, and the same empty domain then gives 8 tracks
    // instead of 16.
    PreferencesController tesk;
    tesk.setIsTesk(true);
    tesk.loadUserDefaults();
    EXPECT_EQ(8u, tesk.capturePreferences().numberOfAudioTracks);
}

TEST_F(CapturePreferences, SavedValuesComeBackAndBadOnesLoadAsDefaults)
{
    PreferencesController controller;
    controller.loadUserDefaults();
    // This is a reference to the controller's own settings, so the edits below are what
    // saveUserDefaults writes.
    Preferences& p = controller.capturePreferences();
    p.moviePath = "/data/movies";
    p.numberOfAudioTracks = 4;
    p.frameGrabFileFormat = 4;
    p.captureVideoOnly = true;
    p.currentFileNumber = 9;  // not stored
    controller.saveUserDefaults();
    // Volumes are saved track by track through their own call, and read back the same way, not as
    // part of the settings.
    controller.saveVolume(4.5f, 3);
    PreferencesController again;
    again.loadUserDefaults();
    EXPECT_EQ("/data/movies", again.capturePreferences().moviePath);
    EXPECT_EQ(4u, again.capturePreferences().numberOfAudioTracks);
    EXPECT_EQ(4, again.capturePreferences().frameGrabFileFormat);
    EXPECT_TRUE(again.capturePreferences().captureVideoOnly);
    EXPECT_EQ(0u, again.capturePreferences().currentFileNumber);
    EXPECT_EQ(4.5f, again.loadVolumeForTrack(3));
    // Tracks run from 1 to 16, so 17 is the first number without a key and gives an empty string.
    EXPECT_EQ("", PreferencesController::trackToString(17));

    // Both keys still hold the 4 saved above. They must go first, because each round below damages
    // one key and expects the defaults, 16 and 0, for both.
    store("numberOfAudioTracks", nullptr);
    store("frameGrabFileFormat", nullptr);
    struct Damaged {
        const char* key;
        NSInteger value;
    };
    // The values lie just outside the accepted ranges: 0 and 17 around 1 to 16 tracks, -1 and 5
    // around the formats 0 to 4.
    for (Damaged d : {Damaged{"numberOfAudioTracks", 0}, Damaged{"numberOfAudioTracks", 17},
             Damaged{"frameGrabFileFormat", 5}, Damaged{"frameGrabFileFormat", -1}}) {
        store(d.key, NSNumber::numberWithInteger(d.value));
        again.loadUserDefaults();
        EXPECT_EQ(16u, again.capturePreferences().numberOfAudioTracks) << d.key << " " << d.value;
        EXPECT_EQ(0, again.capturePreferences().frameGrabFileFormat) << d.key << " " << d.value;
        // Removed again so that the next round sees only its own damaged value.
        store(d.key, nullptr);
    }
    // A gain out of range is replaced by 1.0, not clamped to the nearer limit, while the 4.5 saved
    // above came back unchanged.
    for (float gain : {-0.5f, 8.5f}) {
        store("track2Volume", NSNumber::numberWithFloat(gain));
        EXPECT_EQ(1.0f, again.loadVolumeForTrack(2)) << gain;
    }
    // On the Tesk a stored 16 loads as 8, any other count above 8 as the default 8.
    PreferencesController tesk;
    tesk.setIsTesk(true);
    for (auto [stored, loaded] : {std::pair<NSInteger, uint32_t>{16, 8}, {12, 8}, {2, 2}}) {
        store("numberOfAudioTracks", NSNumber::numberWithInteger(stored));
        tesk.loadUserDefaults();
        EXPECT_EQ(loaded, tesk.capturePreferences().numberOfAudioTracks) << stored;
    }
}

TEST_F(CapturePreferences, CancelReloadsAndReRunsTheActionsOfChangedImmediateSettings)
{
    PreferencesController controller;
    controller.loadUserDefaults();
    std::vector<std::string> ran;
    controller.setImmediateActions({[&] { ran.push_back("resolution"); }, [&] { ran.push_back("tracks"); },
        [&] { ran.push_back("anamorphic"); }});
    // Written straight into the settings, so no action runs at this point and the one recorded
    // below can only come from the cancel. Of the two edits only the track count, 4 going back to
    // 16, has an immediate action; the movie name is restored silently.
    controller.capturePreferences().numberOfAudioTracks = 4;
    controller.capturePreferences().movieName = "edited";
    controller.cancelPreferences();
    EXPECT_EQ(16u, controller.capturePreferences().numberOfAudioTracks);
    EXPECT_EQ("untitled", controller.capturePreferences().movieName);
    EXPECT_EQ(std::vector<std::string>{"tracks"}, ran);
}

// --- Names ----------------------------------------------------------------------------------------------------

struct MovieNameCase {
    std::string folder, name;
    // 0 uses the name alone, 1 appends the file number and 2 appends the date and time.
    int32_t format;
    uint32_t number;
    std::string expected;  // relative to the test folder ("" for none)
    // The file number left in the settings after the call. It moves past the number used for
    // format 1 and stays as it was otherwise, also when no path results.
    uint32_t nextNumber;
};

TEST(CapturePaths, MovieNamesByFormat)
{
    TempFolder folder("names");
    // Occupies number 7, so a request starting at 7 has to skip to 8 and leave 9 as the next
    // number.
    std::ofstream(folder.file("untitled7.mov")) << "taken";
    const time_t when = 1303146309;  // a fixed instant, formatted in local time
    char date[32];
    tm local;
    // The expected text is built in the machine's own time zone, so the test passes in whichever
    // zone it runs.
    localtime_r(&when, &local);
    strftime(date, sizeof date, "%Y-%m-%d %H.%M.%S", &local);
    const std::string f = folder.path();
    const MovieNameCase cases[] = {
        {f, "untitled", 0, 3, "untitled.mov", 3},
        {f, "untitled.mov", 0, 0, "untitled.mov", 0},
        {f, "untitled", 1, 5, "untitled5.mov", 6},
        {f, "untitled", 1, 7, "untitled8.mov", 9},  // 7 is taken in the folder
        {f, "take", 2, 0, std::string("take") + date + ".mov", 0},
        {f + "//sub/..", "untitled", 0, 0, "untitled.mov", 0},
        {"Movies", "untitled", 1, 4, "", 4},
        {"~/Movies", "untitled", 0, 0, "", 0},
        {"", "untitled", 0, 0, "", 0},
    };
    for (const MovieNameCase& c : cases) {
        // Fresh settings for each case, since the call can change currentFileNumber.
        Preferences p;
        p.moviePath = c.folder;
        p.movieName = c.name;
        p.movieFilenameFormat = c.format;
        p.currentFileNumber = c.number;
        std::string shown;
        std::string path = createNextMovieFilePath(p, when, &shown);
        // An expected name is joined to the plain folder path, so the case with "//sub/.." also
        // proves that the folder is normalised.
        EXPECT_EQ(c.expected.empty() ? "" : f + "/" + c.expected, path) << c.folder << " " << c.name;
        EXPECT_EQ(c.nextNumber, p.currentFileNumber) << c.folder << " " << c.name;
    }
}

TEST(CapturePaths, FrameGrabNamesByFormatAndExtension)
{
    TempFolder folder("grabs");
    const std::string f = folder.path();
    struct Case {
        std::string base;
        int32_t fileFormat, nameFormat;
        std::string expected;
    };
    // The file format picks the extension: 0 tiff, 1 bmp, 2 gif, 3 jpg, 4 png, and the unknown 9
    // gives jpg. An image extension already on the base is replaced rather than doubled, and name
    // format 1 puts the number, here 0, before the extension. A relative or empty base gives no
    // path.
    const Case cases[] = {
        {f + "/shot", 0, 0, f + "/shot.tiff"},
        {f + "/shot.png", 1, 0, f + "/shot.bmp"},
        {f + "/shot.tiff", 2, 0, f + "/shot.gif"},
        {f + "/shot", 3, 0, f + "/shot.jpg"},
        {f + "/shot.jpg", 4, 1, f + "/shot0.png"},
        {f + "/shot", 9, 0, f + "/shot.jpg"},
        {"shot", 0, 0, ""},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        Preferences p;
        p.frameGrabBaseFilePath = c.base;
        p.frameGrabFileFormat = c.fileFormat;
        p.frameGrabFilenameFormat = c.nameFormat;
        EXPECT_EQ(c.expected, createNextFrameGrabFilePath(p, 0)) << c.base << " " << c.fileFormat;
    }
    // Unlike a movie folder, a frame grab base starting with a tilde is expanded to the home
    // folder.
    Preferences home;
    home.frameGrabBaseFilePath = "~/Pictures/untitled";
    EXPECT_EQ(std::string(NSHomeDirectory()->UTF8String()) + "/Pictures/untitled.tiff",
        createNextFrameGrabFilePath(home, 0));
}

}  // namespace
