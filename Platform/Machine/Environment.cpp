// Secure execution: the environment of a privileged process is ignored by the package's libraries.
#include "Machine/Environment.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>

namespace Machine {

bool isSecureExecution()
{
    return getauxval(AT_SECURE) != 0 || geteuid() != getuid() || getegid() != getgid();
}

const char* userEnvironment(const char* name)
{
    return isSecureExecution() ? nullptr : std::getenv(name);
}

}  // namespace Machine
