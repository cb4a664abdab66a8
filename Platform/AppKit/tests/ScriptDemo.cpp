// A small program for the scripted run: a window with a button that reports each press, quit by the script; a
// file named on its command line gets an alert while it launches, whose answer it reports.
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSWindow.h>

#include <cstdio>
#include <cstring>

namespace {

class Demo : public NSApplicationDelegate {
public:
    bool applicationOpenFile(NSApplication*, NSString* filename) override
    {
        NSAlert* alert = NSAlert::alertWithMessageText(NSSTR("Cannot open the file"), NSSTR("OK"), NSSTR("Cancel"),
                                                       nullptr, "%s", filename->UTF8String());
        printf("alert answered %s\n", alert->runModal() == NSAlertDefaultReturn ? "OK" : "otherwise");
        fflush(stdout);
        return false;
    }
    void applicationDidFinishLaunching(NSApplication*) override
    {
        m_window = new NSWindow(NSMakeRect(100, 100, 240, 120), NSTitledWindowMask | NSClosableWindowMask);
        m_window->setTitle(NSSTR("Script Demo"));
        NSButton* button = new NSButton(NSMakeRect(60, 40, 120, 32));
        button->setTitle(NSSTR("Press Me"));
        button->setAction([](id) {
            printf("pressed\n");
            fflush(stdout);
        });
        m_window->contentView()->addSubview(button);
        button->release();
        m_window->center();
        m_window->makeKeyAndOrderFront(nullptr);
    }
    void applicationWillTerminate(NSApplication*) override
    {
        printf("terminating\n");
        if (m_window)  // none when the launch was cut short
            m_window->release();
    }

private:
    NSWindow* m_window = nullptr;
};

}  // namespace

int main(int argc, const char* argv[])
{
    // Answered before the application needs a display.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        printf("usage: appkit-script-demo [file]\n  A test program of the windows stand-in: a window with a button; "
               "a file named here gets an alert while it launches.\n");
        return 0;
    }
    Demo delegate;
    NSApplication::sharedApplication()->setDelegate(&delegate);
    return NSApplicationMain(argc, argv);
}
