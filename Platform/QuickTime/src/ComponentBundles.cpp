// Components from bundles on the QuickTime search path. A bundle's manifest is the "Components" array of its
// Info.plist; each entry names one component: "type", "subtype", "manufacturer" (four characters each), "flags"
// (a number), "name" and "info" (texts), "entry" (the exported entry point) and "resources", an array of
// {"type", "id", and "data" or "file" (a file of the bundle's resources)}. An entry that lacks what a component
// needs is passed over, and so is a bundle whose executable does not load.
#include "ComponentRegistry.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HL40Bundle.h>

#include <fstream>
#include <iterator>

namespace QuickTimeLayer {

namespace {

CFTypeRef valueOf(CFDictionaryRef dictionary, const char* key, CFTypeID type)
{
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    CFTypeRef value = CFDictionaryGetValue(dictionary, name);
    CFRelease(name);
    return value && CFGetTypeID(value) == type ? value : nullptr;
}

std::string textOf(CFDictionaryRef dictionary, const char* key)
{
    auto string = static_cast<CFStringRef>(valueOf(dictionary, key, CFStringGetTypeID()));
    char buffer[1024] = {};
    if (!string || !CFStringGetCString(string, buffer, sizeof buffer, kCFStringEncodingUTF8))
        return {};
    return buffer;
}

// A four-character code from its text; false unless the text is exactly four bytes.
bool codeOf(CFDictionaryRef dictionary, const char* key, OSType& code)
{
    std::string text = textOf(dictionary, key);
    if (text.size() != 4)
        return false;
    code = OSType(uint8_t(text[0])) << 24 | OSType(uint8_t(text[1])) << 16 | OSType(uint8_t(text[2])) << 8 | uint8_t(text[3]);
    return true;
}

bool numberOf(CFDictionaryRef dictionary, const char* key, int64_t& number)
{
    auto value = static_cast<CFNumberRef>(valueOf(dictionary, key, CFNumberGetTypeID()));
    return value && CFNumberGetValue(value, kCFNumberSInt64Type, &number);
}

// The resource's bytes: inline data, or a file of the bundle's resources (its name may not leave that folder).
bool resourceBytes(CFBundleRef bundle, CFDictionaryRef entry, std::vector<uint8_t>& bytes)
{
    if (auto data = static_cast<CFDataRef>(valueOf(entry, "data", CFDataGetTypeID()))) {
        const UInt8* begin = CFDataGetBytePtr(data);
        bytes.assign(begin, begin + CFDataGetLength(data));
        return true;
    }
    std::string file = textOf(entry, "file");
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        return false;
    CFURLRef folder = CFBundleCopyResourcesDirectoryURL(bundle);
    char path[4096] = {};
    bool found = folder && CFURLGetFileSystemRepresentation(folder, true, reinterpret_cast<UInt8*>(path), sizeof path);
    if (folder)
        CFRelease(folder);
    if (!found)
        return false;
    std::ifstream in(std::string(path) + "/" + file, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

ComponentRegistry::Resources resourcesOf(CFBundleRef bundle, CFDictionaryRef component)
{
    ComponentRegistry::Resources resources;
    auto list = static_cast<CFArrayRef>(valueOf(component, "resources", CFArrayGetTypeID()));
    for (CFIndex i = 0; list && i < CFArrayGetCount(list); ++i) {
        auto entry = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        OSType type = 0;
        int64_t id = 0;
        std::vector<uint8_t> bytes;
        if (entry && CFGetTypeID(entry) == CFDictionaryGetTypeID() && codeOf(entry, "type", type)
            && numberOf(entry, "id", id) && id >= INT16_MIN && id <= INT16_MAX && resourceBytes(bundle, entry, bytes))
            resources[{type, static_cast<SInt16>(id)}] = std::move(bytes);
    }
    return resources;
}

void registerComponent(ComponentRegistry& registry, CFBundleRef bundle, CFDictionaryRef component)
{
    ComponentDescription description{};
    int64_t flags = 0;
    std::string entryName = textOf(component, "entry");
    if (!codeOf(component, "type", description.componentType) || !codeOf(component, "subtype", description.componentSubType)
        || !codeOf(component, "manufacturer", description.componentManufacturer) || entryName.empty())
        return;
    if (numberOf(component, "flags", flags))
        description.componentFlags = static_cast<uint32_t>(flags);
    CFStringRef symbol = CFStringCreateWithCString(nullptr, entryName.c_str(), kCFStringEncodingUTF8);
    auto entry = reinterpret_cast<ComponentRoutineUPP>(CFBundleGetFunctionPointerForName(bundle, symbol));
    CFRelease(symbol);
    if (!entry)
        return;
    Component added = registry.add(description, entry, textOf(component, "name"), textOf(component, "info"),
        resourcesOf(bundle, component));
    // A component that asks to be told of its registration may decline it (no hardware, say).
    if (description.componentFlags & cmpWantsRegisterMessage) {
        ComponentInstance instance = nullptr;
        bool keep = OpenAComponent(added, &instance) == noErr && CallComponentRegister(instance) == noErr;
        if (instance)
            CloseComponent(instance);
        if (!keep)
            registry.remove(added);
    }
}

}  // namespace

void registerBundleComponents(ComponentRegistry& registry)
{
    CFArrayRef bundles = HL40BundleCopyBundlesOfKind(kHL40BundleKindQuickTime, CFSTR("component"));
    for (CFIndex i = 0; bundles && i < CFArrayGetCount(bundles); ++i) {
        auto bundle = static_cast<CFBundleRef>(const_cast<void*>(CFArrayGetValueAtIndex(bundles, i)));
        CFDictionaryRef info = CFBundleGetInfoDictionary(bundle);
        auto components = info ? static_cast<CFArrayRef>(valueOf(info, "Components", CFArrayGetTypeID())) : nullptr;
        if (!components || !CFBundleLoadExecutable(bundle))
            continue;
        CFRetain(bundle);  // its code stays loaded for as long as the process runs
        for (CFIndex c = 0; c < CFArrayGetCount(components); ++c) {
            auto component = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, c));
            if (component && CFGetTypeID(component) == CFDictionaryGetTypeID())
                registerComponent(registry, bundle, component);
        }
    }
    if (bundles)
        CFRelease(bundles);
}

}  // namespace QuickTimeLayer
