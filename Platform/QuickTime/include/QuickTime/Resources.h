// Resource Manager as far as components use it: the resources of a component's opened resource file.
#pragma once

#include <QuickTime/Components.h>

#ifdef __cplusplus
extern "C" {
#endif

ResFileRefNum CurResFile(void);
void UseResFile(ResFileRefNum refNum);
// A new handle with a copy of the resource of the current resource file, or null (ResError says why).
Handle Get1Resource(ResType theType, SInt16 theID);
Handle GetResource(ResType theType, SInt16 theID);
void ReleaseResource(Handle theResource);
OSErr ResError(void);

#ifdef __cplusplus
}
#endif
