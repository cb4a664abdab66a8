// The status and the one line by which a set-user-ID helper tells its caller why it refused.
#include "Refusal.h"

#include "PrivilegedLauncher.h"

#include <unistd.h>

#include <cstdio>

namespace Security {

void report(OSStatus status)
{
    ssize_t written = write(kLauncherStatusDescriptor, &status, sizeof status);
    (void)written;  // a caller that does not listen learns from the exit status
}

void refuse(const char* program, OSStatus status, const std::string& reason)
{
    std::fprintf(stderr, "%s: %s\n", program, reason.c_str());
    report(status);
    _exit(1);
}

}  // namespace Security
