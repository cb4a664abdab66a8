// hl40-authorization-agent: the package's polkit authentication agent for one process, for a session where the
// desktop runs none (a bare X session, a test). "<agent> <pid>": registered with polkit for that process alone, it
// writes one byte on standard output, then asks the person in a dialog whenever polkit needs them to prove who they
// are, until its standard input closes. Run as the user, never with privileges. Exit status 1 when it cannot
// register, 2 for a wrong call.
#include "CommandUsage.h"

#include "AgentListener.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool parseProcess(const char* text, pid_t& pid)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    pid = pid_t(value);
    return *text && !*end && value > 0 && value == pid;
}

// Tells the caller that it may ask polkit now, and gives up standard output.
void tellRegistered()
{
    char byte = 'R';
    (void)!write(STDOUT_FILENO, &byte, 1);
    int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nothing, STDOUT_FILENO);
    close(nothing);
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], "PROCESS-ID\n"
                                      "  Answers polkit's questions about the process PROCESS-ID with a dialog, as its "
                                      "authentication agent.");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    pid_t pid = 0;
    if (argc != 2 || !parseProcess(argv[1], pid))
        return usage.wrong();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);  // the dialog comes and goes; the caller ends the agent
    PolkitAgentListener* listener = newAgentListener();
    PolkitSubject* subject = polkit_unix_process_new_for_owner(pid, 0, gint(getuid()));
    GError* error = nullptr;
    gpointer registration = polkit_agent_listener_register(listener, POLKIT_AGENT_REGISTER_FLAGS_NONE, subject,
                                                           nullptr, nullptr, &error);
    g_object_unref(subject);
    if (!registration) {
        std::fprintf(stderr, "%s: cannot register with polkit: %s\n", argv[0], error ? error->message : "unknown");
        g_clear_error(&error);
        g_object_unref(listener);
        return 1;
    }
    tellRegistered();
    // The caller closes our standard input when it needs us no more (or ends).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QApplication::quit();
        }
    });
    int status = application.exec();
    polkit_agent_listener_unregister(registration);
    g_object_unref(listener);
    return status;
}
