// The personality that ties the clock driver to the board's clock nub and names its user client.
#include <IOKit/IOCatalogue.h>
#include <libkern/c++/OSString.h>

namespace {

IOPersonalityRegistrar gClockDriverPersonality([] {
    OSDictionary* personality = IOPersonalityCreate("com_velnor_kdt_ClockDriver", "com_velnor_kdt_ClockDevice", 0);
    for (const auto& [key, value] : {std::pair{kIOBundleIdentifierKey, "com.velnor.kdt.ClockDriver"},
                                     std::pair{"IOUserClientClass", "com_velnor_kdt_ClockUserClient"}}) {
        OSString* string = OSString::withCString(value);
        personality->setObject(key, string);
        string->release();
    }
    return personality;
});

}  // namespace
