// Secure execution: the environment of a privileged process is ignored by the package's libraries.
#include "Machine/Environment.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>

namespace Machine {

namespace {

bool allSame(unsigned real, unsigned effective, unsigned saved)
{
    return real == effective && effective == saved;
}

}  // namespace

// A saved user other than the real one counts: the process can take those rights back at any moment.
bool isSecureExecution()
{
    uid_t realUser = 0, effectiveUser = 0, savedUser = 0;
    gid_t realGroup = 0, effectiveGroup = 0, savedGroup = 0;
    return getauxval(AT_SECURE) != 0 || getresuid(&realUser, &effectiveUser, &savedUser) != 0 ||
           getresgid(&realGroup, &effectiveGroup, &savedGroup) != 0 ||
           !allSame(realUser, effectiveUser, savedUser) || !allSame(realGroup, effectiveGroup, savedGroup);
}

const char* userEnvironment(const char* name)
{
    return isSecureExecution() ? nullptr : std::getenv(name);
}

}  // namespace Machine
