// Kernel extensions as a program sees them. The package's kernel extensions live in the kernel host (linked into
// it, or loaded whole by the embedded machine), not as separate loadable bundles: none is ever loaded on its own,
// so none can be unloaded; the calls report that, and change nothing.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

typedef int OSReturn;

enum {
    kOSReturnSuccess = 0,
    kOSKextReturnNotLoaded = 0xDC008012,
};

// Unloading a kernel extension by its bundle identifier: kOSKextReturnNotLoaded, always.
OSReturn KextManagerUnloadKextWithIdentifier(CFStringRef kextIdentifier);

// The loaded kernel extensions among `kextIdentifiers` (all of them when NULL), by identifier: an empty
// dictionary, since none is loaded on its own. `infoKeys` is not used.
CFDictionaryRef KextManagerCopyLoadedKextInfo(CFArrayRef kextIdentifiers, CFArrayRef infoKeys);
