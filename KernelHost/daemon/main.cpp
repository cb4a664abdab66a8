// kernelhostd: the kernel host as a daemon: boots the machine with the boxes HL40_BOXES names on the real clock and
// serves it to every program that connects to its socket (HL40_KERNEL_HOST_SOCKET, else the default path).
#include "CommandUsage.h"
#include "StopSignals.h"

#include <IOKitLib/Remote.h>
#include <KernelHost/KernelHostServer.h>
#include <KernelHost/Machine.h>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const CommandUsage usage(argv[0], std::string("\n")
        + "  Serves the emulated machine to programs over a Unix socket until SIGTERM, SIGINT or SIGHUP.\n"
        + "  HL40_BOXES      the boxes on the machine's bus (default: standard)\n"
        + "  HL40_BOX_DIR    where the boxes keep their flash and EEPROM\n"
        + "  " + IOKitLib::Remote::kSocketVariable + "  the socket; empty or unset: the default, here "
        + IOKitLib::Remote::defaultSocketPath() + "\n"
        + "                  (a user's: kernel-host.socket in $XDG_RUNTIME_DIR/hl40, else in /tmp/hl40-<uid>;\n"
        + "                  the administrator's without XDG_RUNTIME_DIR: /run/hl40/kernel-host.socket)");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc > 1)
        return usage.wrong();
    std::signal(SIGPIPE, SIG_IGN);

    // Listening before the machine boots: a program started right after the daemon ("kernelhostd &", then the
    // program) connects at once, and its first call waits for the boot instead of finding no socket.
    // The stop signals wait from before the socket exists until their handler is in place: one that comes while
    // the machine boots ends the service as soon as it would start, and the socket goes with it.
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int signal : StopSignals::kSignals)
        sigaddset(&stopping, signal);
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    std::string error;
    std::string path = IOKitLib::Remote::configuredSocketPath().value_or(IOKitLib::Remote::defaultSocketPath());
    std::unique_ptr<KernelHost::Machine> machine;  // goes last: the server's sessions use it
    auto server = KernelHostTransport::KernelHostServer::listen(path, error);
    if (!server) {
        std::fprintf(stderr, "kernelhostd: %s\n", error.c_str());
        return 1;
    }
    StopSignals stopSignals([&server] { server->stop(); });  // goes before the server it stops
    sigprocmask(SIG_UNBLOCK, &stopping, nullptr);
    machine = KernelHost::Machine::boot(KernelHost::Machine::Options{}, error);
    if (!machine) {
        std::fprintf(stderr, "kernelhostd: the machine did not boot: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "kernelhostd: serving %zu box(es) on %s\n", machine->boxCount(), path.c_str());
    server->run();
    return 0;
}
