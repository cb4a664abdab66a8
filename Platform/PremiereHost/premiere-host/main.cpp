// premiere-host: loads a player plug-in and drives it through a scripted session as the editor does.
//   premiere-host [options] [<session file>]   (--help lists the options)
// Steps come from the session file, then from each -e, in order (README.md lists them).
#include "CommandUsage.h"
#include "HostLog.h"
#include "PlayerBundle.h"
#include "Session.h"
#include "Suites.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Machine/Clock.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

namespace {

// Runs one scripted session of a player plug-in and turns its outcome into the exit status. main
// parses the arguments into Options, picks the log and the clock, and hands the options to a
// HostDelegate on its own stack. Once the application has launched, the delegate finds and loads
// the plug-in, opens a window and starts the Session on that window's content view. The session's
// callback stores a status and terminates the application, after which NSApplicationMain returns
// and main reads the status back.
struct Options {
    std::string plugin;
    std::string log;
    bool virtualClock = false;
    std::vector<std::string> lines;
};

constexpr double kMonitorWidth = 640, kMonitorHeight = 360;

// The options, with their help; a value-taking option reads the next argument.
struct OptionSpec {
    const char* name;
    const char* value;  // null for a flag
    const char* help;
    // Receives the value for an option that takes one and null for a flag, so a flag's function
    // must not use it.
    std::function<void(Options&, const char*)> apply;
};
// Both the help text and the parser walk this table, so a new row is enough to add an option.
const OptionSpec kOptions[] = {
    {"--plugin", "<name or path>", "the player bundle (default: the only one in the search path)",
     [](Options& o, const char* v) { o.plugin = v; }},
    {"--log", "<file>", "write the log there (default: standard output)", [](Options& o, const char* v) { o.log = v; }},
    {"--virtual-clock", nullptr, "run on the machine's virtual clock (tests)",
     [](Options& o, const char*) { o.virtualClock = true; }},
    {"-e", "<step>", "a session step, after the file's (repeatable)",
     [](Options& o, const char* v) { o.lines.push_back(v); }},
};

std::string synopsis()
{
    std::string text = "[options] [<session file>]";
    char line[256];
    for (const OptionSpec& option : kOptions) {
        // Names are padded to 15 columns and values to 16; snprintf cuts a row that would not fit
        // in the 256 bytes.
        snprintf(line, sizeof line, "\n  %-15s %-16s %s", option.name, option.value ? option.value : "", option.help);
        text += line;
    }
    return text;
}

bool readSession(const char* path, std::vector<std::string>& lines)
{
    std::ifstream file(path);
    if (!file) {
        fprintf(stderr, "premiere-host: cannot read %s\n", path);
        return false;
    }
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return true;
}

constexpr int kRun = -1;

// kRun, or the status to exit with at once (--help, bad arguments).
int parseArguments(int argc, const char* argv[], Options& options)
{
    const CommandUsage usage(argv[0], synopsis());
    if (CommandUsage::askedAnywhere(argc, argv))
        return usage.help();
    // Kept apart from options.lines because -e may come before the file: "-e c file", where the
    // file holds a and b, must still run a, b, c.
    std::vector<std::string> fileLines;
    bool haveFile = false;
    for (int i = 1; i < argc; ++i) {
        auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const OptionSpec& o) { return !strcmp(o.name, argv[i]); });
        if (option != std::end(kOptions)) {
            // The next argument is taken as the value whatever it looks like, so "--log -e" logs
            // to a file named "-e".
            if (option->value && i + 1 >= argc)
                return usage.wrong(std::string(option->name) + " takes a value");
            option->apply(options, option->value ? argv[++i] : nullptr);
        } else if (argv[i][0] != '-' && !haveFile) {
            // Only the first bare argument is a session file; a second one falls through to the
            // unknown-argument error.
            haveFile = true;
            if (!readSession(argv[i], fileLines))
                return 2;
        } else {
            return usage.wrong(std::string("unknown argument ") + argv[i]);
        }
    }
    options.lines.insert(options.lines.begin(), fileLines.begin(), fileLines.end());
    return kRun;
}

class HostDelegate : public NSApplicationDelegate {
public:
    explicit HostDelegate(Options options) : m_options(std::move(options)) {}

    void applicationDidFinishLaunching(NSApplication* app) override
    {
        // Finding and loading share `why`, and a failed search leaves entry null, so both failures
        // end in the one branch below.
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
        // The session is stored before it starts, so m_session is already set if the callback
        // comes during start.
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
    if (int status = parseArguments(argc, argv, options); status != kRun)
        return status;
    FILE* log = nullptr;
    if (!options.log.empty() && !(log = fopen(options.log.c_str(), "w"))) {
        fprintf(stderr, "premiere-host: cannot write %s\n", options.log.c_str());
        return 2;
    }
    // A null log selects standard output.
    PremiereHost::setLogFile(log);
    // Switched before the delegate exists, so the plug-in is loaded with the clock already in its
    // final mode.
    if (options.virtualClock)
        Machine::Clock::get().useVirtualTime(true);
    PremiereHost::setProcessorCount(std::thread::hardware_concurrency());
    // The editor's stand-in also serves sessions on a machine without a display (CI's, a server): the plug-in's
    // preview is then drawn off screen.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    HostDelegate delegate(std::move(options));
    NSApplication::sharedApplication()->setDelegate(&delegate);
    // Only the program name is passed on; the options have been consumed here.
    int status = NSApplicationMain(1, argv);
    // Detached before fclose, so a line logged while the delegate is being destroyed goes to
    // standard output and not to a closed file.
    PremiereHost::setLogFile(nullptr);
    if (log)
        fclose(log);
    // A non-zero status from the session wins; the application's own counts only when the session
    // reported 0.
    return delegate.status() ? delegate.status() : status;
}
