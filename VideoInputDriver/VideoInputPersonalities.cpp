// The personality that attaches the video input driver to the board's video input nub.
#include <IOKit/IOCatalogue.h>
#include <IOKit/IOKitKeys.h>
#include <libkern/c++/OSString.h>

namespace {

IOPersonalityRegistrar gVideoInputDriverPersonality([] {
    OSDictionary* personality =
        IOPersonalityCreate("com_velnor_kdt_VideoInputDriver", "com_velnor_kdt_VideoInputDevice", 0);
    OSString* bundle = OSString::withCString("com.velnor.kdt.VideoInputDriver");
    personality->setObject(kIOBundleIdentifierKey, bundle);
    bundle->release();
    return personality;
});

}  // namespace
