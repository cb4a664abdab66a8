// A polkit action judged for this process, as Authorization Services answer.
#pragma once

#include <MacTypes.h>

#include <string>

namespace Security {

// errAuthorizationSuccess when polkit allows it; errAuthorizationDenied when it refuses (after three passwords not
// accepted too), errAuthorizationCanceled when the person cancelled the dialog, errAuthorizationInteractionNotAllowed
// when a proof is needed and nobody may (or can) be asked, errAuthorizationInternal when polkit cannot judge (no
// authority, an action it does not know). Where a proof is needed and no agent of the desktop answered, the
// package's own agent asks the person. Root holds every right without asking.
OSStatus judgeAction(const std::string& action, bool allowInteraction);

}  // namespace Security
