// The pane following the boxes of a machine it shares (the kernel host daemon's): with the pane open, a standard
// and a rack box are attached, box <first> is removed, then the other; each step is waited for a bounded time.
//   prefpane-follows-boxes <pane bundle> <first box removed: 0 or 1>
// Fails, naming the step, when the tabs do not follow: every tab once a box is there, the Information tab alone
// once none is.
#include "PaneHost.h"
#include "PaneWindow.h"

#include <IOKitLib/MachineControl.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const auto kLimit = std::chrono::seconds(20);

bool fail(const char* step)
{
    std::fprintf(stderr, "prefpane-follows-boxes: %s\n", step);
    return false;
}

bool follow(NSTabView* tabs, int firstRemoved)
{
    const auto settingsTabs = [tabs] { return tabs->numberOfTabViewItems() > 1; };
    const auto informationOnly = [tabs] { return tabs->numberOfTabViewItems() == 1; };
    if (HL40MachineAttachBox("standard") != 0 || !serveUntil(settingsTabs, kLimit))
        return fail("no tabs for the standard box");
    if (HL40MachineAttachBox("rack") != 1)
        return fail("the rack box was not attached");
    serve(std::chrono::milliseconds(1000));
    if (!settingsTabs())
        return fail("the second box took the tabs away");
    if (!HL40MachineRemoveBox(firstRemoved))
        return fail("the first box was not removed");
    // Removing the connected box takes the tabs away for a moment, until the pane is on the other.
    serve(std::chrono::milliseconds(1500));
    if (!serveUntil(settingsTabs, kLimit))
        return fail("no tabs for the remaining box");
    if (!HL40MachineRemoveBox(0) || !serveUntil(informationOnly, kLimit))
        return fail("tabs left with no box");
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3 || (std::string(argv[2]) != "0" && std::string(argv[2]) != "1")) {
        std::fprintf(stderr, "usage: %s <pane bundle> <0|1>\n", argv[0]);
        return 2;
    }
    NSApplication::sharedApplication();
    auto host = std::make_unique<PreferencePanes::PaneHost>();
    bool followed = false;
    {
        NSAutoreleasePool pool;  // the pane's objects go before its code is unloaded
        if (!host->show(argv[1]))
            return 1;
        NSTabView* tabs = findTabView(host->pane()->mainView());
        followed = tabs ? follow(tabs, std::atoi(argv[2])) : fail("no tab view");
    }
    return host->close() && followed ? 0 : 1;
}
