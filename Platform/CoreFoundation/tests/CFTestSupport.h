// Small helpers shared by the CoreFoundation tests: an owning reference, string and data conversions, values to
// build property lists from.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace CFTest {

// Owns one reference, so that a failing assertion does not leak.
template <class T>
struct Ref {
    T ref;
    explicit Ref(T created = nullptr) : ref(created) {}
    ~Ref()
    {
        if (ref)
            CFRelease(ref);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    operator T() const { return ref; }
};

inline CFStringRef makeString(const std::string& utf8)
{
    return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8);
}

inline std::string text(CFStringRef string)
{
    char buffer[1024];
    return string && CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8) ? buffer : "<failed>";
}

inline CFDataRef dataOf(const std::string& bytes)
{
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

inline std::string bytesOf(CFDataRef data)
{
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

template <class T>
CFNumberRef number(CFNumberType type, T value)
{
    return CFNumberCreate(nullptr, type, &value);
}

// Sets `key` to a value the caller created, handing its reference to the dictionary.
inline void put(CFMutableDictionaryRef dictionary, const char* key, CFTypeRef owned)
{
    Ref<CFStringRef> name(makeString(key));
    CFDictionarySetValue(dictionary, name, owned);
    CFRelease(owned);
}

}  // namespace CFTest
