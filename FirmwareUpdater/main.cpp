// The firmware updater, "Velnor Firmware Updater": a progress window whose worker thread runs the update.
#include "CCommandLineParser.h"
#include "CProgressWindow.h"

int main(int argc, const char* argv[])
{
    // Answered before any window is made, so that it needs no display and touches no box.
    if (auto status = CCommandLineParser({argv, argv + argc}).exitStatusWithoutRunning(stdout, stderr))
        return *status;
    CProgressWindow controller;
    NSApplication::sharedApplication()->setDelegate(&controller);
    int status = NSApplicationMain(argc, argv);
    return status != 0 ? status : controller.exitStatus();
}
