// The caller's side of proving who the user is: the dialog asks, the set-user-ID helper checks and grants.
#include "RightGrant.h"

#include "ChildProcess.h"
#include "HexText.h"
#include "PrivilegedLauncher.h"
#include "ProofStore.h"

#include <string.h>
#include <unistd.h>

#include <cerrno>

namespace Security {
namespace {

constexpr int kAttempts = 3;
constexpr int kDialogCanceled = 1;

OSStatus askHelper(const Token& token, const std::string& right, const std::string& password)
{
    Start start{{libexecPath(kAuthorizationHelperName), hexText(token.data(), token.size()), right}, {}};
    return runToEnd(start, password, errAuthorizationToolEnvironmentError).status;
}

// The password the person typed, with its newline; errAuthorizationCanceled when they cancelled,
// errAuthorizationInteractionNotAllowed when no dialog could be shown.
OSStatus askPerson(const std::string& right, int attempt, std::string& password)
{
    Start start{{libexecPath(kAuthorizationDialogName), program_invocation_short_name, right, std::to_string(attempt)},
                currentEnvironment()};
    Finished dialog = runToEnd(start, {}, errAuthorizationSuccess);
    password = std::move(dialog.output);
    if (dialog.exitStatus == kDialogCanceled)
        return errAuthorizationCanceled;
    return dialog.exitStatus == 0 && !password.empty() ? errAuthorizationSuccess
                                                       : errAuthorizationInteractionNotAllowed;
}

// Root's own record: the grant to this authorization, or a proof of this session that grants it now.
OSStatus grantAsRoot(const Token& token, const std::string& right)
{
    std::string error;
    if (ProofStore::isGranted(token, right))
        return errAuthorizationSuccess;
    if (!ProofStore::hasRecentProof())
        return errAuthorizationInteractionNotAllowed;
    return ProofStore::grant(token, right, error) ? errAuthorizationSuccess : errAuthorizationInternal;
}

}  // namespace

OSStatus grantWithProof(const Token& token, const std::string& right, AuthorizationFlags flags)
{
    // A privileged process shows no window: it loads nothing to draw one with root's rights.
    if (geteuid() == 0)
        return grantAsRoot(token, right);
    OSStatus status = askHelper(token, right, {});
    if (status != errAuthorizationInteractionNotAllowed || !(flags & kAuthorizationFlagInteractionAllowed))
        return status;
    for (int attempt = 1; attempt <= kAttempts && status != errAuthorizationSuccess; ++attempt) {
        std::string password;
        OSStatus asked = askPerson(right, attempt, password);
        if (asked != errAuthorizationSuccess)
            return asked;
        status = askHelper(token, right, password);
        explicit_bzero(password.data(), password.size());
        if (status != errAuthorizationDenied && status != errAuthorizationSuccess)
            return status;
    }
    return status;
}

}  // namespace Security
