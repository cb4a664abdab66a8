// The right to store the calibration for every user, judged on the real credentials of the process.
#pragma once

#include <Security/Authorization.h>

namespace GlobalSaveRight {

constexpr const char* kName = "com.Velnor.MonitorCalibrationUtility.GlobalSaveRight";

// Asks for the right, interaction and extension allowed; the authorization is the caller's to free.
OSStatus request(AuthorizationRef* authorization);
// Asks again, without interaction, as the save does before it writes.
bool isGranted();

}  // namespace GlobalSaveRight
