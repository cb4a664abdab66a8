// Having a right granted to an authorization once its user has proved who they are.
#pragma once

#include "TokenStore.h"

#include <Security/Authorization.h>

#include <string>

namespace Security {

// For a user the rights file lets hold `right` and who is not root. A process with effective user root finds the
// grant or a proof remembered for this session itself and never asks. Any other process asks the set-user-ID
// helper, first without a password (a remembered proof counts), then, with kAuthorizationFlagInteractionAllowed, up
// to three times with the password typed in the dialog. Answers errAuthorizationSuccess, errAuthorizationCanceled
// (the person cancelled), errAuthorizationDenied (three passwords not accepted),
// errAuthorizationInteractionNotAllowed (a password is needed but may not be asked for), or the helper's failure.
OSStatus grantWithProof(const Token& token, const std::string& right, AuthorizationFlags flags);

}  // namespace Security
