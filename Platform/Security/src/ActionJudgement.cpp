// Mapping polkit's answers to Authorization Services' codes.
#include "ActionJudgement.h"

#include "AgentProcess.h"
#include "PkexecStart.h"
#include "PolkitAuthority.h"

#include <Security/Authorization.h>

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

}  // namespace

OSStatus judgeAction(const std::string& action, bool allowInteraction)
{
    if (isRoot())
        return errAuthorizationSuccess;
    PolkitAnswer answer = checkAuthorization(action, allowInteraction);
    // Still a challenge after interaction was allowed: no agent could ask, so the package's own asks.
    if (answer == PolkitAnswer::NeedsProof && allowInteraction) {
        AgentProcess agent;
        if (agent.isRegistered())
            answer = checkAuthorization(action, true);
    }
    return statusOf(answer);
}

}  // namespace Security
