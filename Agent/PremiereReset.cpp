// The host cache edit: two values of one nested entry, the file written back whole and atomically.
#include "PremiereReset.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/HL40Install.h>

namespace {

// The caller owns the returned URL. Null means that the home path or one of the strings made from
// it could not be had.
CFURLRef copyCacheFileURL()
{
    CFStringRef home = HL40HomeCopyPath();
    if (!home)
        return nullptr;
    CFStringRef path = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                                CFSTR("%@/Library/Preferences/com.Adobe.Premiere Pro.5.0.plist"), home);
    CFRelease(home);
    if (!path)
        return nullptr;
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    CFRelease(path);
    return url;
}

CFMutableDictionaryRef copyMutableDictionary(CFURLRef url)
{
    CFDataRef data = nullptr;
    if (!CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, nullptr) || !data)
        return nullptr;
    // Mutable containers make the nested dictionaries editable too, which the casts in child() and
    // the edits in writeToPlistAdobe() depend on.
    CFPropertyListRef list =
        CFPropertyListCreateWithData(kCFAllocatorDefault, data, kCFPropertyListMutableContainers, nullptr, nullptr);
    CFRelease(data);
    // A property list may have another type at its root, such as an array; that counts as
    // unreadable.
    if (list && CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        CFRelease(list);
        return nullptr;
    }
    return static_cast<CFMutableDictionaryRef>(const_cast<void*>(list));
}

// The dictionary under `key`, or NULL when absent or of another kind.
CFMutableDictionaryRef child(CFDictionaryRef parent, CFStringRef key)
{
    // A null parent gives null, so lookups can be nested without checks between them: if "en_US"
    // is absent, the outer call simply passes the null on. The result is borrowed from the parent.
    CFTypeRef value = parent ? CFDictionaryGetValue(parent, key) : nullptr;
    if (!value || CFGetTypeID(value) != CFDictionaryGetTypeID())
        return nullptr;
    return static_cast<CFMutableDictionaryRef>(const_cast<void*>(value));
}

void write(CFURLRef url, CFDictionaryRef dictionary)
{
    // The data is made in full before the file is touched, so a failure here leaves the file as it
    // was. The output is XML whatever format was read.
    CFDataRef data = CFPropertyListCreateData(kCFAllocatorDefault, dictionary, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data)
        return;
    CFURLWriteDataAndPropertiesToResource(url, data, nullptr, nullptr);
    CFRelease(data);
}

}  // namespace

void PremiereReset::writeToPlistAdobe()
{
    CFURLRef url = copyCacheFileURL();
    if (!url)
        return;
    if (CFMutableDictionaryRef cache = copyMutableDictionary(url)) {
        CFMutableDictionaryRef entry =
            child(child(child(cache, CFSTR("PluginCache.64")), CFSTR("en_US")), CFSTR("Velnor Player.bundle"));
        if (entry) {
            // Both values are strings, not booleans or numbers. They are set in a dictionary that
            // lives inside the cache, so writing the cache carries them along.
            CFDictionarySetValue(entry, CFSTR("DoNotCache"), CFSTR("1"));
            CFDictionarySetValue(entry, CFSTR("Ignore"), CFSTR("0"));
            write(url, cache);
        }
        // This also ends the life of the entry, which was only borrowed from it.
        CFRelease(cache);
    }
    CFRelease(url);
}
