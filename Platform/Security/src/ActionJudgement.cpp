// Mapping polkit's answers to Authorization Services' codes.
#include "ActionJudgement.h"

#include "AgentProcess.h"
#include "PkexecStart.h"
#include "PolkitAuthority.h"

#include <Security/Authorization.h>

#include <cstdio>
#include <cstdlib>

namespace Security {
namespace {

OSStatus statusOf(PolkitAnswer answer)
{
    switch (answer) {
    case PolkitAnswer::Authorized:
        return errAuthorizationSuccess;
    case PolkitAnswer::NeedsProof:
        return errAuthorizationInteractionNotAllowed;
    case PolkitAnswer::Denied:
        return errAuthorizationDenied;
    case PolkitAnswer::Dismissed:
        return errAuthorizationCanceled;
    case PolkitAnswer::Failed:
        break;
    }
    return errAuthorizationInternal;
}

// The package's agent draws its dialog on the person's display, or where the toolkit is told to draw (a test's
// offscreen platform); without either it could only fail with the toolkit's own fatal lines.
bool canShowDialog()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

}  // namespace

OSStatus judgeAction(const std::string& action, bool allowInteraction)
{
    if (isRoot())
        return errAuthorizationSuccess;
    PolkitAnswer answer = checkAuthorization(action, allowInteraction);
    // Still a challenge after interaction was allowed: no agent could ask, so the package's own asks.
    if (answer == PolkitAnswer::NeedsProof && allowInteraction && !canShowDialog()) {
        std::fprintf(stderr, "Security: no dialog could be shown (no display) for someone to prove who they are for %s\n",
                     action.c_str());
    } else if (answer == PolkitAnswer::NeedsProof && allowInteraction) {
        AgentProcess agent;
        if (agent.isRegistered())
            answer = checkAuthorization(action, true);
    }
    return statusOf(answer);
}

}  // namespace Security
