// Bundles: a folder "<Name>.<ext>/Contents" with its manifest "Info.plist", its executable in "MacOS/" (a
// shared library for plug-ins, a program for applications) and its resources in "Resources/" (localized ones
// in "Resources/<language>.lproj/", English first).
#pragma once

#include <CoreFoundation/CFArray.h>
#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFError.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

typedef struct CFBundleObject* CFBundleRef;

extern const CFStringRef kCFBundleInfoDictionaryVersionKey;
extern const CFStringRef kCFBundleExecutableKey;
extern const CFStringRef kCFBundleIdentifierKey;
extern const CFStringRef kCFBundleVersionKey;
extern const CFStringRef kCFBundleNameKey;

CFTypeID CFBundleGetTypeID(void);

// One object per bundle folder for the life of the process: creating it again returns the same bundle
// (retained). NULL when the URL names no folder. A folder without a readable Info.plist is a bundle with an
// empty info dictionary; a damaged Info.plist is reported.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The application bundle when the program runs from "<Name>.app/Contents/MacOS/", else the program's folder.
CFBundleRef CFBundleGetMainBundle(void);
// A bundle created so far (or the main one) with that identifier; NULL if none.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);

CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// "Resources/<subDir>/<name>.<type>", else the same under each localization folder; a type of NULL or ""
// takes the name as it stands. The resource may be a file or a folder (an application). NULL if absent.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
// Every resource of the type in "Resources/<subDir>" and its localization folders, sorted by name.
CFArrayRef CFBundleCopyResourceURLsOfType(CFBundleRef bundle, CFStringRef resourceType, CFStringRef subDirName);

// The key's text in the strings table ("Localizable" for NULL or ""), read from "<table>.strings" in the
// localization folders; without an entry, `value` when it is non-empty, else the key itself.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value,
                                        CFStringRef tableName);
#define CFCopyLocalizedStringFromTableInBundle(key, tbl, bundle, comment) \
    CFBundleCopyLocalizedString((bundle), (key), (key), (tbl))
#define CFCopyLocalizedStringWithDefaultValue(key, tbl, bundle, value, comment) \
    CFBundleCopyLocalizedString((bundle), (key), (value), (tbl))

// "MacOS/<CFBundleExecutable>"; NULL when the manifest names none or the file is missing.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// Loads the executable (a shared library) into the process, once; false with a reason in *error when it
// cannot be.
Boolean CFBundleLoadExecutable(CFBundleRef bundle);
Boolean CFBundleLoadExecutableAndReturnError(CFBundleRef bundle, CFErrorRef* error);
Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
// Unloads it; pointers taken from it are then invalid.
void CFBundleUnloadExecutable(CFBundleRef bundle);
// An exported symbol of the loaded executable (loaded first if needed); NULL if absent.
void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);

CF_EXTERN_C_END
