// Where programs find the kernel host's socket.
#include <IOKitLib/Remote.h>

#include <CoreFoundation/HL40PrivateFolder.h>
#include <Machine/Environment.h>

#include <unistd.h>

#include <cstdio>

namespace IOKitLib::Remote {

std::string defaultSocketPath()
{
    if (geteuid() == 0 && getuid() == 0 && !Machine::userEnvironment("XDG_RUNTIME_DIR"))
        return "/run/hl40/kernel-host.socket";
    std::string error;
    std::string runtime = HL40RuntimeFolder(error);
    if (runtime.empty()) {
        std::fprintf(stderr, "IOKit: no runtime folder for the kernel host's socket: %s\n", error.c_str());
        return {};
    }
    return runtime + "/kernel-host.socket";
}

std::optional<std::string> configuredSocketPath()
{
    // A privileged process never takes a kernel host from its user's environment: it runs its own machine.
    const char* value = Machine::userEnvironment(kSocketVariable);
    if (!value)
        return std::nullopt;
    return *value ? std::string(value) : defaultSocketPath();
}

}  // namespace IOKitLib::Remote
