// The capture program, "Velnor Lopaki Capture": one window that previews, meters and records the box's input.
#include "VlnSGController.h"

#include "CommandUsage.h"

int main(int argc, const char* argv[])
{
    if (auto status = CommandUsage(argv[0], "[-key value]... [file]...").answerBeforeWindows(argc, argv))
        return *status;
    VlnSGController controller;
    NSApplication::sharedApplication()->setDelegate(&controller);
    return NSApplicationMain(argc, argv);
}
