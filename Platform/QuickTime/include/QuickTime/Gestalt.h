// Gestalt: what the system is and has.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { gestaltSystemVersion = 0x73797376 /* 'sysv' */, gestaltQuickTime = 0x71746D20 /* 'qtim' */ };

OSErr Gestalt(OSType selector, SInt32* response);

#ifdef __cplusplus
}
#endif
