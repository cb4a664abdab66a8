// Velnor LoPaKi Playback: the application main, with its delegate and its movie documents.
#include "MyApplicationDelegate.h"
#include "MyDocument.h"

#include "CommandUsage.h"

#include <AppKit/AppKit.h>
#include <QuickTime/QuickTime.h>

// Answers a command-line request that needs no window, or else installs the delegate, its menu and
// the document factory before NSApplicationMain takes over.
int main(int argc, const char* argv[])
{
    // Tests that a status is present, not its value: 0 ends the program too.
    if (auto status = CommandUsage(argv[0], "[-key value]... [movie]...").answerBeforeWindows(argc, argv))
        return *status;
    NSApplication* application = NSApplication::sharedApplication();
    auto delegate = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
    application->setDelegate(delegate);
    application->setMainMenu(delegate->makeMainMenu());
    NSDocumentController::sharedDocumentController()->setDocumentFactory([] { return new MyDocument; });
    return NSApplicationMain(argc, argv);
}
