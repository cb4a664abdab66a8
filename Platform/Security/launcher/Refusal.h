// How the set-user-ID helpers answer their caller: a status on descriptor kLauncherStatusDescriptor, and a
// refusal's reason in one line on standard error.
#pragma once

#include <MacTypes.h>

#include <string>

namespace Security {

void report(OSStatus status);
// Reports the status, writes "<program>: <reason>" and exits with 1.
[[noreturn]] void refuse(const char* program, OSStatus status, const std::string& reason);

}  // namespace Security
