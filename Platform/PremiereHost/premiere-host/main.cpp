// premiere-host: loads a player plug-in and drives it through a scripted session as the editor does.
//   premiere-host [--plugin <name or path>] [--log <file>] [--virtual-clock] [-e <step>]... [<session file>]
// Steps come from the session file, then from each -e, in order (README.md lists them).
#include "HostLog.h"
#include "PlayerBundle.h"
#include "Session.h"
#include "Suites.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Machine/Clock.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace {

struct Options {
    std::string plugin;
    std::string log;
    bool virtualClock = false;
    std::vector<std::string> lines;
};

constexpr double kMonitorWidth = 640, kMonitorHeight = 360;

int usage()
{
    fprintf(stderr, "usage: premiere-host [--plugin <name or path>] [--log <file>] [--virtual-clock] [-e <step>]... "
                    "[<session file>]\n");
    return 2;
}

bool parseArguments(int argc, const char* argv[], Options& options)
{
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (!strcmp(argv[i], "--plugin") && hasValue)
            options.plugin = argv[++i];
        else if (!strcmp(argv[i], "--log") && hasValue)
            options.log = argv[++i];
        else if (!strcmp(argv[i], "-e") && hasValue)
            steps.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--virtual-clock"))
            options.virtualClock = true;
        else if (argv[i][0] != '-') {
            std::ifstream file(argv[i]);
            if (!file) {
                fprintf(stderr, "premiere-host: cannot read %s\n", argv[i]);
                return false;
            }
            for (std::string line; std::getline(file, line);)
                options.lines.push_back(line);
        } else
            return false;
    }
    options.lines.insert(options.lines.end(), steps.begin(), steps.end());
    return true;
}

class HostDelegate : public NSApplicationDelegate {
public:
    explicit HostDelegate(Options options) : m_options(std::move(options)) {}

    void applicationDidFinishLaunching(NSApplication* app) override
    {
        std::string path, why;
        PlayerEntryFunction entry = nullptr;
        if (PremiereHost::findPlayer(m_options.plugin, path, why))
            entry = PremiereHost::loadPlayer(path, why);
        if (!entry) {
            fprintf(stderr, "premiere-host: %s\n", why.c_str());
            m_status = 2;
            app->terminate(nullptr);
            return;
        }
        PremiereHost::logLine("host load %s", path.c_str());
        m_window = new NSWindow(NSMakeRect(0, 0, kMonitorWidth, kMonitorHeight), NSTitledWindowMask);
        m_window->setTitle(NSSTR("Program Monitor"));
        m_window->makeKeyAndOrderFront(nullptr);
        m_session = std::make_unique<PremiereHost::Session>(PremiereHost::Session::parse(m_options.lines), entry,
                                                            m_window->contentView());
        m_session->start([this, app](int status) {
            m_status = status;
            app->terminate(nullptr);
        });
    }

    // The session stays until main returns: it may be what asked to terminate.
    void applicationWillTerminate(NSApplication*) override
    {
        if (m_window)
            m_window->release();
        m_window = nullptr;
    }

    int status() const { return m_status; }

private:
    Options m_options;
    std::unique_ptr<PremiereHost::Session> m_session;
    NSWindow* m_window = nullptr;
    int m_status = 0;
};

}  // namespace

int main(int argc, const char* argv[])
{
    Options options;
    if (!parseArguments(argc, argv, options))
        return usage();
    FILE* log = nullptr;
    if (!options.log.empty() && !(log = fopen(options.log.c_str(), "w"))) {
        fprintf(stderr, "premiere-host: cannot write %s\n", options.log.c_str());
        return 2;
    }
    PremiereHost::setLogFile(log);
    if (options.virtualClock)
        Machine::Clock::get().useVirtualTime(true);
    PremiereHost::setProcessorCount(std::thread::hardware_concurrency());
    HostDelegate delegate(std::move(options));
    NSApplication::sharedApplication()->setDelegate(&delegate);
    int status = NSApplicationMain(1, argv);
    PremiereHost::setLogFile(nullptr);
    if (log)
        fclose(log);
    return delegate.status() ? delegate.status() : status;
}
