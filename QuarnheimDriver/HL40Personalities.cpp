// The personalities that tie the safe-mode and the full driver to the box's PCI device (the usual board, and the
// FPGA's fallback design that runs when the flash holds no valid firmware).
#include <IOKit/IOCatalogue.h>
#include <libkern/c++/OSString.h>

#include "RegistryKeys.h"

namespace {

constexpr const char* kBundleIdentifier = "com.velnor.kdt.HL40Driver";
constexpr const char* kBoxDevices = "0x82D01F40 0x82E01F40";

// Both drivers bid for every box; their probes decide the mode.
OSDictionary* boardPersonality(const char* driverClass, const char* productName)
{
    OSDictionary* personality = IOPersonalityCreate(driverClass, "IOPCIDevice", 0);
    for (const auto& [key, value] : {std::pair{"IOPCIMatch", kBoxDevices},
                                     std::pair{kIOBundleIdentifierKey, kBundleIdentifier},
                                     std::pair{com_velnor_kdt_Quarnheim::kVelnorProductNameKey, productName}}) {
        OSString* string = OSString::withCString(value);
        personality->setObject(key, string);
        string->release();
    }
    return personality;
}

IOPersonalityRegistrar gSafetyDriverPersonality([] {
    return boardPersonality("com_velnor_kdt_HL40SafetyDriver", com_velnor_kdt_Quarnheim::kDefaultSafeModeProductName);
});

IOPersonalityRegistrar gFullDriverPersonality([] {
    return boardPersonality("com_velnor_kdt_HL40Driver", com_velnor_kdt_Quarnheim::kDefaultProductName);
});

}  // namespace
