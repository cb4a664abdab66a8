// The string object: UTF-8 bytes with their length in UTF-16 units; constant strings can be made at compile time.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include <string>
#include <string_view>

namespace CF {
extern const TypeClass kStringClass;
}  // namespace CF

struct CFStringObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kStringTypeId;

    // A constant of ASCII text, for the framework's own named constants (kCFRunLoopDefaultMode and the like).
    constexpr explicit CFStringObject(const char* asciiLiteral)
        : Object(&CF::kStringClass, CF::kImmortal), bytes(asciiLiteral), byteLength(lengthOf(asciiLiteral)),
          length16(byteLength)
    {
    }

    std::string_view view() const { return {bytes, size_t(byteLength)}; }
    bool isAscii() const { return length16 == byteLength; }

    const char* bytes;   // zero-terminated
    CFIndex byteLength;  // without the terminating zero
    CFIndex length16;    // in UTF-16 units

protected:
    CFStringObject() : Object(&CF::kStringClass), bytes(""), byteLength(0), length16(0) {}

private:
    static constexpr CFIndex lengthOf(const char* text)
    {
        CFIndex n = 0;
        while (text[n])
            ++n;
        return n;
    }
};

namespace CF {

// Every string made at run time: it owns its bytes; only those created mutable may change.
struct DynamicString : CFStringObject {
    explicit DynamicString(std::string text, bool isMutable = false);
    void assign(std::string text);

    std::string storage;
    bool isMutable;
};


// The string's text, or nullptr (after a report) when it is not a string.
const CFStringObject* asString(CFTypeRef ref, const char* function);

}  // namespace CF
