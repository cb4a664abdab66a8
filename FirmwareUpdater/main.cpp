// The firmware updater, "Velnor Firmware Updater": a progress window whose worker thread runs the update.
#include "CProgressWindow.h"

int main(int argc, const char* argv[])
{
    CProgressWindow controller;
    NSApplication::sharedApplication()->setDelegate(&controller);
    int status = NSApplicationMain(argc, argv);
    return status != 0 ? status : controller.exitStatus();
}
