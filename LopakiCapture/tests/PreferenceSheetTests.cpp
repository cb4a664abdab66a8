// The preferences sheet: OK writes the domain, Cancel keeps it and puts the capture back,
// folders come from the open panel (answered by a script), and the volume controls show and hide.
#include "CaptureTestSupport.h"
#include "CapturePaths.h"
#include "PreferencesController.h"
#include "VlnOpenGLView.h"
#include "VlnSGController.h"

#include <AppKit/AppKit.h>
#include <AppKit/HL40Script.h>
#include <CoreFoundation/HL40Preferences.h>
#include <Foundation/Foundation.h>
#include <Machine/Clock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace CaptureTest;

namespace {

class PreferenceSheet : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);  // run by hand as well as by CTest
        Machine::Clock::get().useVirtualTime(true);
        NSApplication::sharedApplication();
    }

    void SetUp() override
    {
        HL40PreferencesSetRoot(root.path().c_str());
        window = new NSWindow(NSMakeRect(100, 100, 600, 400), NSTitledWindowMask);
        window->makeKeyAndOrderFront(nullptr);
        controller.makePreferenceWindow();
        controller.setMainWindow(window);
        controller.loadUserDefaults();
        controller.setImmediateActions({[this] { ran.push_back("resolution"); }, [this] { ran.push_back("tracks"); },
            [this] { ran.push_back("anamorphic"); }});
    }

    void TearDown() override
    {
        window->release();
        HL40PreferencesSetRoot(nullptr);
    }

    // The open panel the next step shows gets this answer ("cancel", or a path).
    static void answerPanel(const std::string& answer)
    {
        std::string error;
        std::string line = answer == "cancel" ? "panel cancel\n" : "panel \"" + answer + "\"\n";
        ASSERT_TRUE(HL40ScriptStart(line, &error)) << error;
    }

    static void choose(NSPopUpButton* popUp, NSInteger tag)
    {
        ASSERT_TRUE(popUp->selectItemWithTag(tag));
        popUp->sendAction(popUp->action(), nullptr);
    }

    TempFolder root{"preference-sheet"};
    TempFolder movies{"preference-sheet-movies"};
    PreferencesController controller;
    NSWindow* window = nullptr;
    std::vector<std::string> ran;
};

TEST_F(PreferenceSheet, OkWritesTheSheetsValuesAndCancelKeepsTheStoredOnes)
{
    controller.showPreferences(nullptr);
    ASSERT_EQ(controller.preferenceWindow(), window->attachedSheet());
    // On its window: centred across it, hanging from its top.
    const NSRect sheet = controller.preferenceWindow()->frame(), under = window->frame();
    EXPECT_EQ(under.origin.x + (under.size.width - sheet.size.width) / 2, sheet.origin.x);
    EXPECT_EQ(under.origin.y + under.size.height, sheet.origin.y + sheet.size.height);
    // Paths in one form, whole: the home folder spelled out, elided in the middle where they do not fit.
    NSTextField* grabs = controller.frameGrabPathTextField();
    EXPECT_EQ(std::string(NSHomeDirectory()->UTF8String()) + "/Pictures/untitled", grabs->stringValue()->UTF8String());
    EXPECT_EQ(NSLineBreakByTruncatingMiddle, grabs->lineBreakMode());
    EXPECT_EQ(NSLineBreakByTruncatingMiddle, controller.moviePathTextField()->lineBreakMode());
    EXPECT_FALSE(controller.movieStartAtTextField()->isEnabled());
    choose(controller.fileSuffixButton(), 1);
    EXPECT_TRUE(controller.movieStartAtTextField()->isEnabled());
    controller.movieNameTextField()->setStringValue(NSSTR("take"));
    controller.movieStartAtTextField()->setStringValue(NSSTR("7"));
    answerPanel(movies.path());
    controller.selectMovieBaseFilePath(nullptr);
    choose(controller.numberOfAudioTrackButton(), 4);
    EXPECT_EQ(std::vector<std::string>{"tracks"}, ran);
    controller.acceptPreferences(nullptr);
    EXPECT_EQ(nullptr, window->attachedSheet());

    PreferencesController stored;
    stored.loadUserDefaults();
    EXPECT_EQ(movies.path(), stored.capturePreferences().moviePath);
    EXPECT_EQ("take", stored.capturePreferences().movieName);
    EXPECT_EQ(1, stored.capturePreferences().movieFilenameFormat);
    EXPECT_EQ(4u, stored.capturePreferences().numberOfAudioTracks);
    EXPECT_EQ(7u, controller.capturePreferences().currentFileNumber);  // this run's numbering, never stored

    // Edits, a cancelled folder panel and two settings that acted at once, all undone by Cancel.
    ran.clear();
    controller.showPreferences(nullptr);
    controller.movieNameTextField()->setStringValue(NSSTR("other"));
    answerPanel("cancel");
    controller.selectFrameGrabBaseFilePath(nullptr);
    EXPECT_EQ("", controller.capturePreferences().frameGrabBaseFilePath);
    choose(controller.numberOfAudioTrackButton(), 2);
    controller.isSDAnamorphicButton()->performClick(nullptr);
    EXPECT_TRUE(controller.capturePreferences().isSDAnamorphic);
    ran.clear();
    controller.cancelPreferences(nullptr);
    EXPECT_EQ(nullptr, window->attachedSheet());
    EXPECT_EQ((std::vector<std::string>{"tracks", "anamorphic"}), ran);
    const Preferences& p = controller.capturePreferences();
    EXPECT_EQ("take", p.movieName);
    EXPECT_EQ(4u, p.numberOfAudioTracks);
    EXPECT_FALSE(p.isSDAnamorphic);
    EXPECT_EQ("~/Pictures/untitled", p.frameGrabBaseFilePath);
    EXPECT_EQ(4, controller.numberOfAudioTrackButton()->selectedTag());
    EXPECT_EQ(NSOffState, controller.isSDAnamorphicButton()->state());
    EXPECT_STREQ("take", controller.movieNameTextField()->stringValue()->UTF8String());
}

// The panel's answer is stored as it is; a relative or empty folder gives no movie path, which the window reports
// as "MovieDestination".
TEST_F(PreferenceSheet, AFolderThatIsNotAbsoluteGivesNoMoviePath)
{
    for (const char* answer : {"movies", "cancel"}) {
        answerPanel(answer);
        controller.selectMovieBaseFilePath(nullptr);
        Preferences p = controller.capturePreferences();
        EXPECT_EQ(std::string(answer) == "cancel" ? "" : answer, p.moviePath);
        EXPECT_EQ("", createNextMovieFilePath(p, 0, nullptr)) << answer;
    }
    answerPanel(movies.path());
    controller.selectMovieBaseFilePath(nullptr);
    Preferences p = controller.capturePreferences();
    EXPECT_EQ(movies.file("untitled.mov"), createNextMovieFilePath(p, 0, nullptr));
}

TEST_F(PreferenceSheet, TheTeskOffersEightTracksAtMost)
{
    controller.setIsTesk(true);
    NSPopUpButton* tracks = controller.numberOfAudioTrackButton();
    EXPECT_EQ(8, tracks->lastItem()->tag());
    EXPECT_EQ(8, tracks->selectedTag());
}

// The capture window: the volume controls take 300 points below the rest, which moves up; hiding them gives the
// window back its height. Its preferences button shows the sheet holding the track count.
TEST_F(PreferenceSheet, TheCaptureWindowShowsAndHidesItsVolumeControls)
{
    VlnSGController capture;
    capture.applicationDidFinishLaunching(NSApp);
    NSWindow* main = capture.mainWindow();
    NSRect before = main->frame();
    double previewY = capture.liveWindow()->frame().origin.y;
    EXPECT_TRUE(capture.gainSlider(1)->isHidden());

    capture.volumeButton()->performClick(nullptr);
    NSRect shown = main->frame();
    EXPECT_EQ(before.origin.x, shown.origin.x);
    EXPECT_EQ(before.size.width, shown.size.width);
    // Never past the screen's top: moved down as far as it would reach past it, to the screen's bottom at most.
    const NSRect screen = NSScreen::mainScreen()->frame();
    EXPECT_LE(shown.origin.y, before.origin.y);
    EXPECT_GE(shown.origin.y, screen.origin.y);
    EXPECT_LE(shown.origin.y + shown.size.height, std::max(screen.size.height, shown.size.height));
    EXPECT_EQ(before.size.height + 300, shown.size.height);
    EXPECT_EQ(previewY + 300, capture.liveWindow()->frame().origin.y);
    EXPECT_FALSE(capture.gainSlider(16)->isHidden());
    EXPECT_TRUE(capture.preferencesController().capturePreferences().showVolumeControl);

    capture.volumeButton()->performClick(nullptr);
    NSRect hidden = main->frame();
    EXPECT_EQ(before.size.height, hidden.size.height);
    EXPECT_EQ(shown.origin.y, hidden.origin.y);
    EXPECT_EQ(previewY, capture.liveWindow()->frame().origin.y);
    EXPECT_TRUE(capture.gainSlider(16)->isHidden());

    capture.preferencesButton()->performClick(nullptr);
    EXPECT_EQ(capture.preferencesController().preferenceWindow(), main->attachedSheet());
    capture.preferencesController().cancelPreferences(nullptr);
    EXPECT_EQ(nullptr, main->attachedSheet());
    capture.applicationWillTerminate(NSApp);
}

}  // namespace
