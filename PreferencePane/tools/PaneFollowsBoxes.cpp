// The pane following the boxes of a machine it shares (the kernel host daemon's): with the pane open, a standard
// and a rack box are attached, box <first> is removed, then the other; each step is waited for a bounded time.
//   prefpane-follows-boxes <pane bundle> <first box removed: 0 or 1>
// Fails, naming the step, when the tabs do not follow (every tab once a box is there, the Information tab alone
// once none is), or when a connection the pane opened was not closed exactly once.
#include "CommandUsage.h"
#include <PaneHost/PaneHost.h>
#include "PaneWindow.h"

#include <IOKit/IOKitLib.h>
#include <IOKitLib/MachineControl.h>
#include <KernelHost/BoxControl.h>

#include <QApplication>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

// How often each connection the pane opened was closed.
std::map<io_connect_t, int>& closes()
{
    static std::map<io_connect_t, int> counts;
    return counts;
}

template <typename Function>
Function* next(const char* symbol)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

// Stand in for the user-space IOKit's open and close (this program exports them, so the pane's code reaches them).
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect)
{
    static auto* open = next<decltype(IOServiceOpen)>("_Z13IOServiceOpenjjjPj");
    const kern_return_t result = open(service, owningTask, type, connect);
    if (result == KERN_SUCCESS)
        closes()[*connect] = 0;
    return result;
}

kern_return_t IOServiceClose(io_connect_t connect)
{
    static auto* close = next<decltype(IOServiceClose)>("_Z14IOServiceClosej");
    ++closes()[connect];
    return close(connect);
}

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
    for (const auto& [connection, closed] : closes()) {
        if (closed != 1)
            return fail("a connection not closed exactly once");
    }
    return !closes().empty() || fail("no connection opened");
}

}  // namespace

int main(int argc, char* argv[])
{
    const CommandUsage usage(argv[0], "<pane bundle> <0|1>");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc != 3 || (std::string(argv[2]) != "0" && std::string(argv[2]) != "1"))
        return usage.wrong();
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
