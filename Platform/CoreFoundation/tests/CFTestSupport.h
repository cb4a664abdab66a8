// Small helpers shared by the CoreFoundation tests: an owning reference and string conversions.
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

}  // namespace CFTest
