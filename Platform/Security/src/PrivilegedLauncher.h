// What Authorization Services and the privileged launcher agree on.
#pragma once

namespace Security {

// The set-user-ID root launcher, in "usr/libexec" beside the libraries' "usr/lib". It is started as
// "<launcher> <external form in hexadecimal> <tool's absolute path> [arguments...]" with the caller's standard input
// and environment, and reports on descriptor kLauncherStatusDescriptor: a refusal's status, or success just before
// it becomes the tool.
constexpr char kPrivilegedLauncherName[] = "hl40-privileged-launcher";
constexpr int kLauncherStatusDescriptor = 3;

// The set-user-ID root helper beside the launcher by which a process without privileges has a right granted to its
// authorization: "<helper> <external form in hexadecimal> <right>", with the user's password (or nothing, to use a
// proof remembered for this session) on its standard input. It reports on kLauncherStatusDescriptor too:
// errAuthorizationSuccess when the right was granted, errAuthorizationInteractionNotAllowed when a password is
// needed, errAuthorizationDenied when the password was not accepted or the user may not hold the right.
constexpr char kAuthorizationHelperName[] = "hl40-authorization-helper";
// The PAM service by which the helper checks the password: the system's common authentication.
constexpr char kAuthorizationPamService[] = "hl40-authorization";
// The user's own program that asks for the password: "<dialog> <program> <right> <attempt>"; it writes the
// password on its standard output and exits with 0, or exits with 1 when the person cancels.
constexpr char kAuthorizationDialogName[] = "hl40-authorization-dialog";

// The variable by which a started program learns the authorization of the process that started it.
constexpr char kAuthorizationVariable[] = "HL40_AUTHORIZATION";

}  // namespace Security
