// File Manager: renaming a file, and a finished file taking another's place in one step.
#pragma once

#include <QuickTime/Files.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    wPrErr = -44,
    permErr = -54,
};

// Gives the file or folder `name` in its own folder: dupFNErr when that name exists. newRef (may be null) names it
// after. The hint is not used.
OSErr FSRenameUnicode(
    const FSRef* ref, UniCharCount nameLength, const UniChar* name, uint32_t textEncodingHint, FSRef* newRef);
// The replacement takes the original's place (with newName, when given, in the original's folder) in one step:
// the original is gone, and no moment passes without a file at that place. The temporary name and folder and the
// flags are not used. resultObject (may be null) names the file in its new place.
OSStatus FSReplaceObject(const FSRef* originalObject, const FSRef* replacementObject, CFStringRef newName,
    CFStringRef temporaryName, const FSRef* temporaryDirectory, uint32_t flags, FSRef* resultObject);

#ifdef __cplusplus
}
#endif
