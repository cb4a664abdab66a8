// The personality that attaches the audio driver to the board's audio nub.
#include <IOKit/IOCatalogue.h>
#include <IOKit/IOKitKeys.h>
#include <libkern/c++/OSString.h>

namespace {

IOPersonalityRegistrar gAudioDriverPersonality([] {
    OSDictionary* personality = IOPersonalityCreate("com_velnor_kdt_AudioDevice", "com_velnor_kdt_AudioNub", 0);
    OSString* bundle = OSString::withCString("com.velnor.kdt.AudioDriver");
    personality->setObject(kIOBundleIdentifierKey, bundle);
    bundle->release();
    return personality;
});

}  // namespace
