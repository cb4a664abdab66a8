/*
 * Edits one entry of a property-list file: the file is read whole, parsed with mutable containers,
 * followed down three nested dictionaries, changed and serialised again. The change goes into the
 * parsed tree itself, so writing the root carries the rest of the file along. An unreadable file,
 * a failed parse or a missing entry ends in false before anything is written.
 */
#include "HostPluginCache.h"

#include "AtomicFile.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HL40Install.h>
#include <CoreFoundation/HL40Preferences.h>

#include <vector>

namespace {

std::string text(CFStringRef string)
{
    char buffer[4096] = {};
    CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

// The dictionary under `key`, or null when it is missing or not a dictionary.
CFMutableDictionaryRef level(CFDictionaryRef dictionary, CFStringRef key)
{
    // A null dictionary gives null, so calls can be nested: if the first key is missing, the outer
    // two calls pass the null on.
    CFTypeRef value = dictionary ? CFDictionaryGetValue(dictionary, key) : nullptr;
    if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID())
        return nullptr;
    // Casting const away relies on the tree having been parsed with mutable containers. The result
    // is borrowed from its parent and must not be released.
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(value));
}

}  // namespace

namespace HostPluginCache {

std::string preferencesPath()
{
    CFStringRef home = HL40HomeCopyPath();
    if (!home)
        return {};
    std::string path = text(home) + "/Library/Preferences/com.Adobe.Premiere Pro.5.0.plist";
    CFRelease(home);
    return path;
}

bool markPlayerForRescan(const std::string& path)
{
    std::vector<char> content;
    if (path.empty() || !AtomicFile::read(path, content))
        return false;
    CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(content.data()), CFIndex(content.size()));
    // The parser overwrites this with the format it found, so a binary file goes back as binary.
    CFPropertyListFormat format = kCFPropertyListXMLFormat_v1_0;
    CFPropertyListRef root = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, &format,
                                                          nullptr);
    CFRelease(data);
    if (!root)
        return false;
    bool rewritten = false;
    CFDictionaryRef top = CFGetTypeID(root) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(root) : nullptr;
    CFMutableDictionaryRef entry =
        level(level(level(top, CFSTR("PluginCache.64")), CFSTR("en_US")), CFSTR("Velnor Player.bundle"));
    if (entry) {
        CFDictionarySetValue(entry, CFSTR("DoNotCache"), CFSTR("1"));
        CFDictionarySetValue(entry, CFSTR("Ignore"), CFSTR("0"));
        if (CFDataRef written = CFPropertyListCreateData(nullptr, root, format, 0, nullptr)) {
            const UInt8* bytes = CFDataGetBytePtr(written);
            rewritten = AtomicFile::write(path, std::vector<char>(bytes, bytes + CFDataGetLength(written)));
            CFRelease(written);
        }
    }
    CFRelease(root);
    return rewritten;
}

}  // namespace HostPluginCache
