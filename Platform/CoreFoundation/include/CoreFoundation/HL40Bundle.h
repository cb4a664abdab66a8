// Where hosts find their plug-in bundles: one search path per kind of bundle, for every host (the preference
// pane host, the Component Manager, the Premiere host).
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBundle.h>

CF_EXTERN_C_BEGIN

// Kinds of bundles, and the folder under a library folder that holds each.
extern const CFStringRef kHL40BundleKindPreferencePanes;  // "PreferencePanes": Library/PreferencePanes
extern const CFStringRef kHL40BundleKindQuickTime;        // "QuickTime": Library/QuickTime
extern const CFStringRef kHL40BundleKindPremiere;         // "Premiere": Library/Application Support/Adobe/Common/Plug-ins/CS5/MediaCore

// The folders to search, as CFStrings of absolute paths, in order: the environment variable
// HL40_BUNDLE_PATH_<KIND> (the kind in capitals; colon-separated folders) when set, else the user's folder
// (under the home, which follows the preference root) and then the system's (under the root). NULL for an
// unknown kind.
CFArrayRef HL40BundleSearchPathCopy(CFStringRef kind);
// The bundles whose folder names end in ".<extension>" (any for NULL) in those folders, in search order and
// by name within a folder; a bundle name found twice is taken from the first folder.
CFArrayRef HL40BundleCopyBundlesOfKind(CFStringRef kind, CFStringRef extension);

// Tests: takes `path` as the main bundle's folder (NULL: back to the program's own).
void HL40BundleSetMainBundlePath(const char* path);

CF_EXTERN_C_END
