// The capture program, "Velnor Lopaki Capture": one window that previews, meters and records the box's input.
#include "QuitOnSignal.h"
#include "VlnSGController.h"

int main(int argc, const char* argv[])
{
    VlnSGController controller;
    NSApplication::sharedApplication()->setDelegate(&controller);
    QuitOnSignal quitOnSignal([] { NSApp->terminate(nullptr); });
    return NSApplicationMain(argc, argv);
}
