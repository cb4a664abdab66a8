// Where this system keeps preference files, and how tests move them (not part of the platform's interface).
#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

// The preference folders follow a root when one is set, by this call or by the environment variable
// HL40_PREFERENCES_ROOT (the call wins): the current user's folder is then root + "/home/Library/Preferences"
// and the any-user folder root + "/Library/Preferences". Without a root they are "$HOME/Library/Preferences"
// and "/Library/Preferences". NULL clears the call's root. Changing the root forgets every domain read so far,
// with its changes not yet synchronized.
void HL40PreferencesSetRoot(const char* root);

// The folder of kCFPreferencesCurrentUser or kCFPreferencesAnyUser, for code that reads or copies a domain's file
// directly (settings export, the calibration file). NULL for another user name.
CFStringRef HL40PreferencesCopyFolder(CFStringRef userName);

// The current user's home folder ("root/home" under a moved root) and the system's root ("root", or "/"):
// the folders that "~" and "/Library" stand for. NULL when the home cannot be found.
CFStringRef HL40CopyHomeFolder(void);
CFStringRef HL40CopySystemRoot(void);

CF_EXTERN_C_END
