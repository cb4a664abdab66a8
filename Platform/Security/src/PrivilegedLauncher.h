// What Authorization Services and the privileged launcher agree on.
#pragma once

namespace Security {

// The set-user-ID root launcher, in "usr/libexec" beside the libraries' "usr/lib". It is started as
// "<launcher> <external form in hexadecimal> <tool's absolute path> [arguments...]" with the caller's standard input
// and environment, and reports on descriptor kLauncherStatusDescriptor: a refusal's status, or success just before
// it becomes the tool.
constexpr char kPrivilegedLauncherName[] = "hl40-privileged-launcher";
constexpr int kLauncherStatusDescriptor = 3;

// The variable by which a started program learns the authorization of the process that started it.
constexpr char kAuthorizationVariable[] = "HL40_AUTHORIZATION";

}  // namespace Security
