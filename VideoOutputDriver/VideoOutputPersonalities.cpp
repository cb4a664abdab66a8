// The personality that ties the video output driver to the board's video output nub and names its user client.
#include <IOKit/IOCatalogue.h>
#include <libkern/c++/OSString.h>

namespace {

IOPersonalityRegistrar gVideoOutputDriverPersonality([] {
    OSDictionary* personality =
        IOPersonalityCreate("com_velnor_kdt_VideoOutputDriver", "com_velnor_kdt_VideoOutputDevice", 0);
    for (const auto& [key, value] : {std::pair{kIOBundleIdentifierKey, "com.velnor.kdt.VideoOutputDriver"},
                                     std::pair{"IOUserClientClass", "com_velnor_kdt_VideoOutputUserClient"}}) {
        OSString* string = OSString::withCString(value);
        personality->setObject(key, string);
        string->release();
    }
    return personality;
});

}  // namespace
