// The personality that attaches the video input driver to the board's video input nub.
#include <IOKit/IOCatalogue.h>
#include <IOKit/IOKitKeys.h>
#include <libkern/c++/OSString.h>

#include <utility>

namespace {

IOPersonalityRegistrar gVideoInputDriverPersonality([] {
    OSDictionary* personality =
        IOPersonalityCreate("com_velnor_kdt_VideoInputDriver", "com_velnor_kdt_VideoInputDevice", 0);
    for (const auto& [key, value] : {std::pair{kIOBundleIdentifierKey, "com.velnor.kdt.VideoInputDriver"},
                                     std::pair{kIOUserClientClassKey, "com_velnor_kdt_VideoInputUserClient"}}) {
        OSString* string = OSString::withCString(value);
        personality->setObject(key, string);
        string->release();
    }
    return personality;
});

}  // namespace
