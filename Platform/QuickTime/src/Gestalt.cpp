// Gestalt: the system version the components check for, and QuickTime's own.
#include <QuickTime/Gestalt.h>

extern "C" OSErr Gestalt(OSType selector, SInt32* response)
{
    if (!response)
        return paramErr;
    switch (selector) {
    case gestaltSystemVersion:
        *response = 0x1050;  // the components need at least this one
        return noErr;
    case gestaltQuickTime:
        *response = 0x07608000;
        return noErr;
    default:
        return gestaltUndefSelectorErr;
    }
}
