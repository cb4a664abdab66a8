// Scripted input: the script's language, and alerts, panels and buttons answered by it on the virtual clock.
#include "AppKitTestSupport.h"
#include "Script.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using AppKit::Script;
using AppKit::ScriptStep;

namespace {

// Parses the text and starts it, after which the steps play while the caller sits in run() or a
// modal loop. A fatal assertion returns from this helper alone: if the text does not parse,
// nothing is started and the calling test still goes on.
void startScript(const std::string& text)
{
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(Script::parse(text, steps, error)) << error;
    Script::start(std::move(steps));
}

TEST(ScriptLanguage, RefusesBadLinesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"wait 1\nprss \"OK\"", "line 2: unknown command 'prss'"},
        {"press \"OK", "line 1: unterminated quote"},
        {"press", "line 1: wrong number of arguments to 'press'"},
        {"wait soon", "line 1: 'wait' takes a number of seconds"},
        {"wait -1", "line 1: 'wait' takes a number of seconds"},
        {"key hyper", "line 1: unknown key 'hyper'"},
        {"# comment\n\nchoose \"File\"", "line 3: wrong number of arguments to 'choose'"},
    };
    // The steps and the error are new for each case, so a message left by an earlier one cannot
    // satisfy a later one.
    for (const Case& c : cases) {
        std::vector<ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(Script::parse(c.text, steps, error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    std::vector<ScriptStep> steps;
    std::string error;
    // The quoted title holds a space and a character outside ASCII; it has to come back as one
    // argument, byte for byte.
    ASSERT_TRUE(Script::parse("wait window \"Main\"\npress \"Save As…\"\nquit\n", steps, error)) << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].line, 2);
    EXPECT_EQ(steps[1].arguments, (std::vector<std::string>{"Save As…"}));
}

// The script is started before runModal(), which does not return until something answers the
// alert; the steps play inside that call.
TEST(ScriptedInput, AnswersAnAlertWithItsSecondButtonAndTicksSuppression)
{
    AppKitTest::application();
    NSAlert* alert = NSAlert::alertWithMessageText(NSSTR("Replace the file?"), NSSTR("Replace"), NSSTR("Cancel"),
                                                   nullptr, "It was changed %d times.", 3);
    // The check box has to be shown for the script to find it. No title is set for it here, so the
    // script's text must match the alert's own wording.
    alert->setShowsSuppressionButton(true);
    // The box is ticked before the alert is answered, since the answer ends the alert. "Cancel" is
    // the second title given above, hence NSAlertAlternateReturn.
    startScript("wait 2\npress \"Do not show this message again\"\nalert \"Cancel\"\n");
    double start = AppKitTest::secondsNow();
    EXPECT_EQ(alert->runModal(), NSAlertAlternateReturn);
    EXPECT_EQ(alert->suppressionButton()->state(), NSOnState);
    EXPECT_GE(AppKitTest::secondsNow() - start, 2.0);  // the script waited on the machine clock
    // The script has no quit step: it stops playing by itself once its last step is done.
    EXPECT_FALSE(Script::isPlaying());
    EXPECT_FALSE(Script::failed());
}

TEST(ScriptedInput, AnswersSaveAndOpenPanelsWithPathsOfTheAllowedType)
{
    AppKitTest::application();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "appkit-script-panels";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "settings.plist") << "<plist/>";

    NSSavePanel* save = NSSavePanel::savePanel();
    save->setAllowedFileTypes(NSArray::arrayWithObjects({NSSTR("plist")}));
    // The path is given without an extension, and the panel adds the allowed type: "exported"
    // comes back as "exported.plist". The panel only names the file; nothing is written there.
    startScript("panel \"" + (folder / "exported").string() + "\"\n");
    ASSERT_EQ(save->runModal(), NSFileHandlingPanelOKButton);
    EXPECT_EQ(save->filename()->utf8(), (folder / "exported.plist").string());

    NSOpenPanel* open = NSOpenPanel::openPanel();
    // Here cancel stands without quotes and is the panel's answer rather than a path. The folder
    // does hold a matching file, settings.plist, yet no name may be returned.
    startScript("panel cancel\n");
    EXPECT_EQ(open->runModalForDirectory(NSString::string(folder.string()), nullptr,
                                         NSArray::arrayWithObjects({NSSTR("plist")})),
              NSFileHandlingPanelCancelButton);
    EXPECT_EQ(open->filenames()->count(), 0u);
    std::filesystem::remove_all(folder);
}

// The window is ordered front one second into the run, so the script's first step really has to
// wait for it. The press then finds the button by its title.
TEST(ScriptedInput, PressesAButtonOfAWindowOnceItShowsThenQuits)
{
    NSApplication* app = AppKitTest::application();
    NSWindow* window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask);
    window->setTitle(NSSTR("Scripted"));
    NSRef<NSButton> button = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(20, 20, 100, 30)));
    button->setTitle(NSSTR("Go"));
    int pressed = 0;
    // The action refers to a local variable, which works because it is called within run(), before
    // this function returns.
    button->setAction([&](id) { ++pressed; });
    window->contentView()->addSubview(button);
    AppKitTest::afterOnMainLoop(1.0, [&] { window->makeKeyAndOrderFront(nullptr); });
    // The half second before quit keeps the loop running after the press, so that an action
    // arriving late, or twice, is still counted.
    startScript("wait window \"Scripted\"\npress \"Go\"\nwait 0.5\nquit\n");
    app->run();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(Script::failed());
    // The window is held by a plain pointer and needs its own release; the button's reference is
    // held by the NSRef.
    window->release();
}

// A radio button far wider than its label takes a click only on its circle and label: the script clicks there,
// as a person would, and not at the widget's centre.
TEST(ScriptedInput, PressesAWideRadioButtonOnItsLabel)
{
    NSApplication* app = AppKitTest::application();
    NSWindow* window = new NSWindow(NSMakeRect(0, 0, 400, 100), NSTitledWindowMask);
    window->setTitle(NSSTR("Choices"));
    // The button is 380 wide, so its centre lies 190 from its left edge, far past a five-letter
    // label. A click there would leave the count at 0.
    NSRef<NSButton> radio = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(10, 20, 380, 24)));
    radio->setButtonType(NSRadioButton);
    radio->setTitle(NSSTR("Short"));
    int pressed = 0;
    radio->setAction([&](id) { ++pressed; });
    window->contentView()->addSubview(radio);
    AppKitTest::afterOnMainLoop(0.5, [&] { window->makeKeyAndOrderFront(nullptr); });
    startScript("wait window \"Choices\"\npress \"Short\"\nwait 0.5\nquit\n");
    app->run();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(Script::failed());
    window->release();
}

// The text travels through the whole chain: typed keys reach the field, return runs its action,
// the action opens the sheet, and the script's alert step answers that sheet.
TEST(ScriptedInput, TypesIntoATextFieldAndAnswersAnAlertSheetOnItsWindow)
{
    NSApplication* app = AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 100), NSTitledWindowMask));
    window->setTitle(NSSTR("Typing"));
    NSRef<NSTextField> field = NSRef<NSTextField>::adopt(new NSTextField(NSMakeRect(10, 10, 200, 24)));
    window->contentView()->addSubview(field);
    std::string entered;
    NSModalResponse sheetResponse = 0;
    // The action only begins the sheet; the answer comes later through the handler, while run() is
    // still serving events. Both results are therefore kept in locals that outlive the run.
    field->setAction([&](id sender) {
        entered = static_cast<NSTextField*>(sender)->stringValue()->utf8();
        NSAlert* sheet = NSAlert::alertWithMessageText(NSSTR("Keep it?"), NSSTR("Keep"), NSSTR("Discard"), nullptr,
                                                       nullptr);
        sheet->beginSheetModalForWindow(window, [&](NSModalResponse r) { sheetResponse = r; });
    });
    window->makeKeyAndOrderFront(nullptr);
    // Typed keys go to the window's first responder, so the field must be made that before the
    // script types.
    window->makeFirstResponder(field);
    // The short wait after the alert step gives the sheet's handler time to run before quit ends
    // the loop.
    startScript("wait window \"Typing\"\ntype \"HL40 Box\"\nkey return\nalert \"Discard\"\nwait 0.1\nquit\n");
    app->run();
    EXPECT_FALSE(Script::failed());
    EXPECT_EQ(entered, "HL40 Box");
    EXPECT_EQ(sheetResponse, NSAlertAlternateReturn);
    window->orderOut(nullptr);
}

TEST(ScriptedInput, ChoosesAnItemOfTheMainMenu)
{
    NSApplication* app = AppKitTest::application();
    // The script walks titles from the bar downwards: "File" names the bar's item, whose submenu
    // holds "Grab Frame". Both menus must be in place before the run starts.
    NSRef<NSMenu> bar = NSRef<NSMenu>::adopt(new NSMenu);
    NSRef<NSMenu> file = NSRef<NSMenu>::adopt(new NSMenu(NSSTR("File")));
    int grabs = 0;
    file->addItemWithTitle(NSSTR("Grab Frame"), [&](id) { ++grabs; }, NSSTR("g"));
    bar->addItemWithTitle(NSSTR("File"), nullptr, nullptr)->setSubmenu(file);
    app->setMainMenu(bar);
    startScript("choose \"File\" \"Grab Frame\"\nquit\n");
    app->run();
    EXPECT_EQ(grabs, 1);
    EXPECT_FALSE(Script::failed());
    // The menu's action refers to the local counter, so the application must not keep this bar
    // after the test ends.
    app->setMainMenu(nullptr);
}

// A pop-up is named by the title it shows, as a person finds it; the pick runs its action with the item chosen.
TEST(ScriptedInput, ChoosesAnItemOfAPopUpByTheTitleItShows)
{
    NSApplication* app = AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 100), NSTitledWindowMask));
    window->setTitle(NSSTR("Inputs"));
    NSRef<NSPopUpButton> popUp = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(10, 10, 200, 24), false));
    popUp->addItemWithTitle(NSSTR("Composite"));
    popUp->addItemWithTitle(NSSTR("SDI"));
    // Starts at -1, which is no item's index, so an action that never ran cannot pass for a
    // choice. "Composite" is item 0 and "SDI" item 1.
    NSInteger chosen = -1;
    popUp->setAction([&](id) { chosen = popUp->indexOfSelectedItem(); });
    window->contentView()->addSubview(popUp);
    window->makeKeyAndOrderFront(nullptr);
    startScript("wait window \"Inputs\"\nchoose \"Composite\" \"SDI\"\nwait 0.5\nquit\n");
    app->run();
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    EXPECT_FALSE(Script::failed());
    window->orderOut(nullptr);
}

TEST(ScriptedInput, GivesUpOnAMissingControlAndEndsTheRun)
{
    NSApplication* app = AppKitTest::application();
    startScript("timeout 3\npress \"Nowhere\"\n");
    double start = AppKitTest::secondsNow();
    // The report is written during run(), so the capture has to start before it and end after it.
    testing::internal::CaptureStderr();
    app->run();
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Script::failed());
    EXPECT_NE(report.find("script: line 2: press: gave up waiting \"Nowhere\""), std::string::npos) << report;
    EXPECT_NEAR(AppKitTest::secondsNow() - start, 3.0, 0.05);
}

// A script that fails while an alert is up ends the alert's own loop as well as the application's.
TEST(ScriptedInput, FailingInsideAnAlertCancelsIt)
{
    NSApplication* app = AppKitTest::application();
    NSModalResponse response = 0;
    // The alert opens at 0.1 seconds and the script's wait lasts until 0.5, so the alert is
    // already up when the script starts looking for a button it does not have. runModal() runs
    // inside the application's loop, and both have to end for the test to go on.
    AppKitTest::afterOnMainLoop(0.1, [&] {
        NSAlert* alert = NSAlert::alertWithMessageText(NSSTR("Stuck?"), nullptr, nullptr, nullptr, nullptr);
        response = alert->runModal();
    });
    startScript("timeout 1\nwait 0.5\nalert \"No such button\"\n");
    testing::internal::CaptureStderr();
    app->run();
    // The text is not needed, but the capture must be ended; it also keeps the expected failure
    // out of the test's output.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Script::failed());
    EXPECT_EQ(response, NSModalResponseAbort);
}

}  // namespace
