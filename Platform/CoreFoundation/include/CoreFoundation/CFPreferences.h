// Preferences: per-application domains of property-list values, kept as XML files in the preference folders.
#pragma once

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFPropertyList.h>

CF_EXTERN_C_BEGIN

// Users and hosts of a domain. The current user's files are in "~/Library/Preferences", the files for any user
// in "/Library/Preferences" (see HL40Preferences.h to move both). There is one host: the current host and any
// host name the same files.
extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// The application ID names the file (ID + ".plist"): an ID that is empty, contains "/" or "..", or is too long
// for a file name is refused (NULL, false, nothing stored) with a line on standard error.
//
// Reads see this process's changes at once and other processes' at the next synchronize. A synchronize merges
// this process's changes into the file as it is on disk (other keys stay as another process left them) and
// replaces the file atomically, so a crash leaves the old or the new file, never a part. A damaged file reads as
// empty. A synchronize that cannot write keeps the changes for the next one and returns false.

// The current user's value, else the value for any user. The caller owns the result.
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
// Sets (a copy of) the value for the current user; NULL removes the key.
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName);
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName);
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);

CF_EXTERN_C_END
