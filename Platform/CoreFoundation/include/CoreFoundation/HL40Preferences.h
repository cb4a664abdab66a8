// Where this system keeps preference files, and how tests move them (not part of the platform's interface).
#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

// The preference folders follow a root: the one set by this call, else the environment variable
// HL40_PREFERENCES_ROOT, else the root the package was installed under (HL40Install.h). Under a root other than
// "/" the current user's folder is root + "/home/<user name>/Library/Preferences" and the any-user folder
// root + "/Library/Preferences"; under "/" they are "$HOME/Library/Preferences" and "/Library/Preferences".
// NULL clears the call's root. Changing the root forgets every domain read so far, with its changes not yet
// synchronized.
void HL40PreferencesSetRoot(const char* root);

// The folder of kCFPreferencesCurrentUser or kCFPreferencesAnyUser, for code that reads or copies a domain's file
// directly (settings export, the calibration file). NULL for another user name.
CFStringRef HL40PreferencesCopyFolder(CFStringRef userName);


CF_EXTERN_C_END
