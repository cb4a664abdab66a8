// Kernel extensions are part of the kernel host: reported as not loaded, never unloaded.
#include <IOKit/kext/KextManager.h>

OSReturn KextManagerUnloadKextWithIdentifier(CFStringRef)
{
    return OSReturn(kOSKextReturnNotLoaded);
}

CFDictionaryRef KextManagerCopyLoadedKextInfo(CFArrayRef, CFArrayRef)
{
    return CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}
