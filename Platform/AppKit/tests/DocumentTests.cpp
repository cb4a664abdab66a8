// Documents: opened by the script and from an open panel, refused with the error presented, closed with
// their window.
#include "AppKitTestSupport.h"
#include "Script.h"

#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// These tests drive the shared document controller as a user would. The factory makes TextDocument
// objects that succeed or fail purely on whether their file exists, and each one that opens gets
// its own titled window. A script played inside the run loop opens one file directly, one through
// the open panel and one that is missing, then quits. Only after the loop returns are the
// controller's documents counted, reopened and closed.
class TextDocument : public NSDocument {
public:
    bool readFromFile(NSString* path, NSString* type, NSError** error) override
    {
        if (std::filesystem::exists(path->utf8()))
            return true;
        if (error)
            *error = NSError::errorWithDomain(NSSTR("test"), 5, NSDictionary::dictionaryWithObjectsAndKeys(
                {{NSLocalizedRecoverySuggestionErrorKey, NSSTR("The movie cannot be opened.")}}));
        return false;
    }
    void makeWindowControllers() override
    {
        auto* window = new NSWindow(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask);
        window->setTitle(displayName());
        auto* controller = new NSWindowController(window);
        // The controller keeps the window and the document keeps the controller, so each local
        // reference from new is given up once it is handed over.
        window->release();
        addWindowController(controller);
        controller->release();
    }
};

void play(NSApplication* app, const std::string& script)
{
    std::vector<AppKit::ScriptStep> steps;
    std::string error;
    // A parse failure returns from this helper alone, before the loop starts; the calling test
    // carries on.
    ASSERT_TRUE(AppKit::Script::parse(script, steps, error)) << error;
    AppKit::Script::start(std::move(steps));
    app->run();
    EXPECT_FALSE(AppKit::Script::failed());
}

TEST(Documents, OpenedByScriptAndPanelRefusedWithTheErrorShownClosedWithTheWindow)
{
    NSApplication* app = AppKitTest::application();
    NSApplicationDelegate delegate;  // opens files as documents, as an application that leaves it to AppKit
    app->setDelegate(&delegate);
    NSDocumentController* documents = NSDocumentController::sharedDocumentController();
    documents->setDocumentFactory([] { return new TextDocument; });
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "appkit-documents";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "one.mov") << "1";
    std::ofstream(folder / "two.mov") << "2";

    // Must be queued before play, which blocks in the run loop until the script quits. It brings
    // up the panel that the script's panel step answers.
    AppKitTest::afterOnMainLoop(0.1, [&] { documents->openDocument(nullptr); });
    play(app, "open \"" + (folder / "one.mov").string() + "\"\nwait window \"one.mov\"\n"
              "panel \"" + (folder / "two.mov").string() + "\"\nwait window \"two.mov\"\n"
              "open \"" + (folder / "missing.mov").string() + "\"\nalert \"OK\"\nquit\n");
    // Three files were asked for, but the refused one leaves no document behind.
    ASSERT_EQ(documents->documents()->count(), 2u);
    auto* first = static_cast<NSDocument*>(documents->documents()->objectAtIndex(0));
    EXPECT_EQ(first->displayName()->utf8(), "one.mov");
    EXPECT_EQ(documents->openDocumentWithContentsOfFile(first->fileName(), false, nullptr), first);  // no twin

    // One document goes through its window's close button path, the other is closed directly; both
    // must leave the controller's list.
    static_cast<NSWindowController*>(first->windowControllers()->objectAtIndex(0))->window()->performClose(nullptr);
    EXPECT_EQ(documents->documents()->count(), 1u);
    static_cast<NSDocument*>(documents->documents()->objectAtIndex(0))->close();
    EXPECT_EQ(documents->documents()->count(), 0u);
    // The delegate lives on this stack frame, so the application must let go of it before the test
    // returns.
    app->setDelegate(nullptr);
    std::filesystem::remove_all(folder);
}

}  // namespace
