// Asking for the global-save right.
#include "GlobalSaveRight.h"

namespace GlobalSaveRight {

namespace {

OSStatus copyRight(AuthorizationRef authorization, AuthorizationFlags flags)
{
    AuthorizationItem item{kName, 0, nullptr, 0};
    AuthorizationRights rights{1, &item};
    return AuthorizationCopyRights(authorization, &rights, nullptr, flags | kAuthorizationFlagExtendRights, nullptr);
}

}  // namespace

OSStatus request(AuthorizationRef* authorization)
{
    *authorization = nullptr;
    OSStatus status = AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, authorization);
    if (status != errAuthorizationSuccess)
        return status;
    return copyRight(*authorization, kAuthorizationFlagInteractionAllowed);
}

bool isGranted()
{
    // The privileged copy asks on the authorization it was started with, which holds the right since the person
    // proved who they are, however long the calibration took.
    AuthorizationRef authorization = nullptr;
    if (AuthorizationCopyPrivilegedReference(&authorization, kAuthorizationFlagDefaults) != errAuthorizationSuccess &&
        AuthorizationCreate(nullptr, nullptr, kAuthorizationFlagDefaults, &authorization) != errAuthorizationSuccess)
        return false;
    const bool granted = copyRight(authorization, kAuthorizationFlagDefaults) == errAuthorizationSuccess;
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    return granted;
}

}  // namespace GlobalSaveRight
