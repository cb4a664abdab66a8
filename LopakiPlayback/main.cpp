// Velnor LoPaKi Playback: the application main, with its delegate and its movie documents.
#include "MyApplicationDelegate.h"
#include "MyDocument.h"

#include <AppKit/AppKit.h>
#include <QuickTime/QuickTime.h>

int main(int argc, const char* argv[])
{
    NSApplication* application = NSApplication::sharedApplication();
    auto delegate = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
    application->setDelegate(delegate);
    application->setMainMenu(delegate->makeMainMenu());
    NSDocumentController::sharedDocumentController()->setDocumentFactory([] { return new MyDocument; });
    return NSApplicationMain(argc, argv);
}
