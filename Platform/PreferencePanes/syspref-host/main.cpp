// syspref-host: shows a preference pane in a window, as the system's preferences application does.
//   syspref-host [<pane bundle path or name>]   (no argument: the only pane in the search path)
// The pane is unselected, released and unloaded when its window closes or the host quits.
#include "CommandUsage.h"
#include <PaneHost/PaneHost.h>

#include <AppKit/NSApplication.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// A name without a slash is looked for in the preference-pane search path.
std::string resolve(const char* argument)
{
    std::vector<std::string> panes = PreferencePanes::installedPanes();
    if (!argument)
        return panes.size() == 1 ? panes.front() : std::string();
    if (strchr(argument, '/'))
        return argument;
    for (const std::string& path : panes) {
        std::string name = path.substr(path.rfind('/') + 1);
        if (name == argument || name == std::string(argument) + ".prefPane")
            return path;
    }
    return std::string();
}

class HostDelegate : public NSApplicationDelegate {
public:
    explicit HostDelegate(std::string path) : m_path(std::move(path)) {}
    void applicationDidFinishLaunching(NSApplication* app) override
    {
        m_host = std::make_unique<PreferencePanes::PaneHost>();
        if (!m_host->show(m_path)) {
            m_failed = true;
            app->terminate(nullptr);
        }
    }
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return true; }
    void applicationWillTerminate(NSApplication*) override { m_host.reset(); }
    bool failed() const { return m_failed; }

private:
    std::string m_path;
    std::unique_ptr<PreferencePanes::PaneHost> m_host;
    bool m_failed = false;
};

}  // namespace

int main(int argc, const char* argv[])
{
    const CommandUsage usage(argv[0], "[<pane bundle path or name>]");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc > 2)
        return usage.wrong();
    std::string path = resolve(argc == 2 ? argv[1] : nullptr);
    if (path.empty()) {
        usage.wrong(argc == 2 ? "no such pane" : "name the pane: the search path has none or several");
        for (const std::string& pane : PreferencePanes::installedPanes())
            fprintf(stderr, "  %s\n", pane.c_str());
        return 2;
    }
    HostDelegate delegate(path);
    NSApplication::sharedApplication()->setDelegate(&delegate);
    int status = NSApplicationMain(1, argv);
    return delegate.failed() ? 1 : status;
}
