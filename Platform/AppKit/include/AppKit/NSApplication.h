// The application: Qt's event loop on the main thread with the main run loop inside, its windows, its delegate,
// modal runs and termination.
#pragma once

#include <AppKit/NSResponder.h>

class NSApplication;
class NSMenu;
class NSWindow;

typedef NSUInteger NSApplicationTerminateReply;
enum : NSUInteger { NSTerminateCancel = 0, NSTerminateNow = 1 };
typedef NSInteger NSModalResponse;
enum : NSInteger { NSModalResponseStop = -1000, NSModalResponseAbort = -1001, NSModalResponseContinue = -1002,
                   NSModalResponseOK = 1, NSModalResponseCancel = 0 };
enum : NSInteger { NSRunStoppedResponse = -1000, NSRunAbortedResponse = -1001, NSRunContinuesResponse = -1002 };

class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching(NSApplication* application) {}
    virtual void applicationDidFinishLaunching(NSApplication* application) {}
    virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication* sender) { return NSTerminateNow; }
    virtual void applicationWillTerminate(NSApplication* application) {}
    virtual bool applicationShouldTerminateAfterLastWindowClosed(NSApplication* sender) { return false; }
    // A file named on the command line or by the input script; false when it could not be opened. The default
    // opens it as a document of the shared document controller (presenting its error).
    virtual bool applicationOpenFile(NSApplication* sender, NSString* filename);
    virtual bool applicationShouldOpenUntitledFile(NSApplication* sender) { return true; }
};

class NSApplication : public NSResponder {
public:
    // Makes the application (and Qt's) on first use, on the main thread.
    static NSApplication* sharedApplication();

    NSApplicationDelegate* delegate() const { return m_delegate; }
    void setDelegate(NSApplicationDelegate* delegate) { m_delegate = delegate; }

    // Tells the delegate, opens the files on the command line and starts the input script, once; run() starts with
    // it, and a program that only shows an alert calls it alone.
    void finishLaunching();
    // Finishes launching and runs until terminate.
    void run();
    bool isRunning() const { return m_running; }
    // Asks the delegate, tells it the application will terminate, and ends run (the program's main returns).
    void terminate(id sender);
    void stop(id sender);

    // A modal run: only the window takes events, the main loop runs in "NSModalPanelRunLoopMode".
    NSModalResponse runModalForWindow(NSWindow* window);
    void stopModal();
    void stopModalWithCode(NSModalResponse code);
    void abortModal();
    NSWindow* modalWindow() const { return m_modalWindow; }

    // The menus of the menu bar: each item's submenu is one menu.
    NSMenu* mainMenu() const { return m_mainMenu; }
    void setMainMenu(NSMenu* menu);

    NSWindow* keyWindow() const { return m_keyWindow; }
    NSWindow* mainWindow() const { return m_mainWindow; }
    NSArray* windows() const;
    void activateIgnoringOtherApps(bool flag);
    void sendEvent(NSEvent* event);

    // AppKit's own bookkeeping of windows.
    void windowOpened(NSWindow* window);
    void windowClosed(NSWindow* window);
    void windowDestroyed(NSWindow* window);
    void setKeyWindow(NSWindow* window);
    void setMainWindow(NSWindow* window);
    // The process's arguments as NSApplicationMain was given them.
    static void setArguments(int argc, const char* const* argv);
    static const std::vector<std::string>& arguments();

private:
    NSApplication();

    NSApplicationDelegate* m_delegate = nullptr;
    NSMenu* m_mainMenu = nullptr;  // retained
    NSWindow* m_keyWindow = nullptr;
    NSWindow* m_mainWindow = nullptr;
    NSWindow* m_modalWindow = nullptr;
    std::vector<NSWindow*> m_windows;
    NSModalResponse m_modalCode = 0;
    bool m_running = false;
    bool m_launched = false;
};

// The shared application, once made.
extern NSApplication* NSApp;

// A program's main: records the arguments, makes the application, runs it; returns once it terminated.
int NSApplicationMain(int argc, const char* argv[]);
