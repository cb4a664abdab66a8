// Where this system's files are: the root the package was installed under, and the user's home in it (not part of
// the platform's interface).
#pragma once

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

// The root the running program was installed under ("/" for the system's own), found from where this library lies
// (<root>/usr/lib): never from input. NULL when the program runs from a build tree, not installed.
CFStringRef HL40InstallRootCopyPath(void);

// The current user's home folder: <root>/home/<user name> under a root other than "/" (the preference root of
// HL40PreferencesSetRoot or HL40_PREFERENCES_ROOT, else the install root), else $HOME (or the user's entry).
// NULL when it cannot be found.
CFStringRef HL40HomeCopyPath(void);

// The folder that "/Library" and "/Applications" stand for: the root of HL40HomeCopyPath, or "/".
CFStringRef HL40SystemRootCopyPath(void);

CF_EXTERN_C_END
