// The player in this process on an emulated box, on the virtual clock: its delegate and documents, a movie
// opened in a window, the window's controls pressed, and the main loop run for machine time.
#pragma once

#include "TemporaryPreferencesRoot.h"
#include "ViewRendering.h"

#include "MainWindowClass.h"
#include "MyApplicationDelegate.h"
#include "MyDocument.h"

#include <AppKit/NSButton.h>
#include <Foundation/NSUserDefaults.h>
#include <Hl40Testing/ProgramTest.h>

#include <string>

class PlayerFixture : public Hl40Testing::ProgramTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override
    {
        ProgramTest::SetUp();
        startHeadlessApplication();
        NSUserDefaults::resetStandardUserDefaults();
        delegate = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
        NSApp->setDelegate(delegate);
        NSDocumentController::sharedDocumentController()->setDocumentFactory([] { return new MyDocument; });
    }
    void TearDown() override
    {
        withTimeRunning([] {
            NSArray* documents = NSDocumentController::sharedDocumentController()->documents();
            while (documents->count() > 0) {
                static_cast<NSDocument*>(documents->objectAtIndex(0))->close();
                documents = NSDocumentController::sharedDocumentController()->documents();
            }
        });
        NSApp->setDelegate(nullptr);
        delegate = nullptr;
        ProgramTest::TearDown();
    }

    // The code of a refused open (0 when it opened, and then `document` is the new one).
    int open(const std::string& path, bool display = false, MyDocument** document = nullptr)
    {
        NSError* error = nullptr;
        NSDocument* opened = nullptr;
        withTimeRunning([&] {
            opened = NSDocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(
                NSString::string(path), display, &error);
        });
        if (document)
            *document = static_cast<MyDocument*>(opened);
        if (opened)
            return 0;
        return error ? int(error->code()) : -1;
    }
    size_t documentCount() { return NSDocumentController::sharedDocumentController()->documents()->count(); }

    // Serves the main loop for `seconds` of machine time, time running by itself.
    void runFor(double seconds)
    {
        withTimeRunning([seconds] {
            CFRunLoopTimerContext context{};
            CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
                nullptr, CFAbsoluteTimeGetCurrent() + seconds, 0, 0, 0,
                [](CFRunLoopTimerRef, void*) { NSApp->terminate(nullptr); }, &context);
            CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
            NSApp->run();
            CFRunLoopTimerInvalidate(timer);
            CFRelease(timer);
        });
    }

    // Presses a button of the window, as a person does, machine time running (a stop waits for the box).
    void press(NSWindow* window, const char* title)
    {
        NSButton* found = button(window, title);
        ASSERT_NE(found, nullptr) << title;
        withTimeRunning([found] { found->performClick(nullptr); });
    }
    // Anything else done to the window, machine time running.
    void act(const std::function<void()>& action) { withTimeRunning(action); }

    // A button of the window by its title, as a person finds it.
    static NSButton* button(NSWindow* window, const char* title)
    {
        return findButton(window->contentView(), title);
    }

    TemporaryPreferencesRoot preferences;
    NSRef<MyApplicationDelegate> delegate;

private:
    static NSButton* findButton(NSView* view, const char* title)
    {
        NSArray* subviews = view->subviews();
        for (NSUInteger i = 0; i < subviews->count(); ++i) {
            auto* subview = static_cast<NSView*>(subviews->objectAtIndex(i));
            auto* candidate = dynamic_cast<NSButton*>(subview);
            if (candidate && candidate->title()->utf8() == title)
                return candidate;
            if (NSButton* inside = findButton(subview, title))
                return inside;
        }
        return nullptr;
    }
};
