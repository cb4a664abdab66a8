// Reference counting, type identity, equality, hashing and descriptions shared by every CF type.
#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include <charconv>
#include <climits>
#include <cstdio>

namespace CF {

// Implements the operations common to all CF objects by reading the Object header: its class
// record and its reference count. Retain and release change only the count, until the last release
// hands the object to its class's finalize. Equality, hashing and description go to the class's
// function when it has one and otherwise fall back to the address. Objects whose count is
// kImmortal are never counted or finalized. The helpers at the end serve collections and
// descriptions.
void report(const char* function, const char* problem)
{
    std::fprintf(stderr, "CoreFoundation: %s: %s\n", function, problem);
}

const char* typeName(CFTypeID id)
{
    // Indexed by type id, so the order must follow the TypeId enum: kStringTypeId is 4 and
    // names[4] is "CFString". A new id needs its name at the same position.
    static const char* const names[] = {
        "CFType",       "CFNull",     "CFBoolean",       "CFNumber",       "CFString",
        "CFData",       "CFArray",    "CFDictionary",    "CFDate",         "CFError",
        "CFRunLoop",    "CFRunLoopSource", "CFRunLoopTimer", "CFNotificationCenter", "CFAllocator",
        "CFURL",        "CFBundle",
    };
    // Id 0 and ids past the table, such as 17, give "CFType".
    return id < sizeof(names) / sizeof(names[0]) ? names[id] : names[0];
}

std::string describe(CFTypeRef object)
{
    if (!object)
        return "(null)";
    auto* base = static_cast<const Object*>(object);
    if (base->cls->describe)
        return base->cls->describe(object);
    char text[64];
    std::snprintf(text, sizeof(text), "<%s %p>", typeName(base->cls->id), object);
    return text;
}

namespace {

// Finalize can be null because the only instance is immortal, and CFRelease returns before it
// would call finalize.
constexpr TypeClass kNullClass{kNullTypeId, nullptr, nullptr, nullptr, [](CFTypeRef) { return std::string("<null>"); }};
constexpr TypeClass kAllocatorClass{kAllocatorTypeId, nullptr, nullptr, nullptr, nullptr};

}  // namespace
}  // namespace CF

struct CFNullObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kNullTypeId;
    constexpr CFNullObject() : Object(&CF::kNullClass, CF::kImmortal) {}
};

struct CFAllocatorObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kAllocatorTypeId;
    constexpr CFAllocatorObject() : Object(&CF::kAllocatorClass, CF::kImmortal) {}
};

namespace {
// constinit guarantees initialization before any dynamic initializer runs, so constructors of
// other static objects can already use these.
constinit CFNullObject s_null;
constinit CFAllocatorObject s_systemAllocator;
}  // namespace

const CFNullRef kCFNull = &s_null;
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &s_systemAllocator;

CFTypeID CFNullGetTypeID(void)
{
    return CF::kNullTypeId;
}

CFTypeRef CFRetain(CFTypeRef object)
{
    if (!object) {
        CF::report("CFRetain", "NULL object");
        return nullptr;
    }
    auto* base = static_cast<const CF::Object*>(object);
    // Adding to an immortal count would turn -1 into 0 and make the object look ordinary. Relaxed
    // order is enough, since the caller already holds a reference.
    if (base->refs.load(std::memory_order_relaxed) != CF::kImmortal)
        base->refs.fetch_add(1, std::memory_order_relaxed);
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (!object) {
        CF::report("CFRelease", "NULL object");
        return;
    }
    auto* base = static_cast<const CF::Object*>(object);
    if (base->refs.load(std::memory_order_relaxed) == CF::kImmortal)
        return;
    // fetch_sub returns the old value, so 1 means this was the last reference. The acquire-release
    // order makes writes done by other threads before their releases visible to finalize.
    if (base->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        base->cls->finalize(object);
}

CFIndex CFGetRetainCount(CFTypeRef object)
{
    if (!object)
        return 0;
    CFIndex refs = static_cast<const CF::Object*>(object)->refs.load(std::memory_order_relaxed);
    return refs == CF::kImmortal ? LONG_MAX : refs;
}

CFTypeID CFGetTypeID(CFTypeRef object)
{
    return object ? static_cast<const CF::Object*>(object)->cls->id : 0;
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type)
{
    return CF::makeString(CF::typeName(type));
}

CFAllocatorRef CFGetAllocator(CFTypeRef)
{
    return kCFAllocatorSystemDefault;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b)
{
    // Also makes two NULLs equal, while a single NULL is caught by the next test.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    auto* left = static_cast<const CF::Object*>(a);
    auto* right = static_cast<const CF::Object*>(b);
    // Matching ids let the class function cast both arguments unchecked. Without an equal
    // function, two distinct objects are unequal.
    if (left->cls->id != right->cls->id || !left->cls->equal)
        return false;
    return left->cls->equal(a, b);
}

CFHashCode CFHash(CFTypeRef object)
{
    if (!object)
        return 0;
    auto* base = static_cast<const CF::Object*>(object);
    return base->cls->hash ? base->cls->hash(object) : reinterpret_cast<CFHashCode>(object);
}

CFStringRef CFCopyDescription(CFTypeRef object)
{
    return CF::makeString(CF::describe(object));
}

void CFShow(CFTypeRef object)
{
    std::string text = CF::describe(object);
    std::fprintf(stderr, "%s\n", text.c_str());
}

namespace CF {

const void* retainCallBack(CFAllocatorRef, const void* value)
{
    return CFRetain(value);
}

void releaseCallBack(CFAllocatorRef, const void* value)
{
    CFRelease(value);
}

std::string formatReal(double value)
{
    char text[64];
    // The shortest form of a double takes at most 24 characters, so the buffer suffices. to_chars
    // writes no terminator; result.ptr marks the end.
    auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

std::string indented(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out.push_back(c);
        // The first line is left as it is: "a\nb" becomes "a", a newline, four spaces and "b".
        if (c == '\n')
            out += "    ";
    }
    return out;
}

std::string describeElement(CFStringRef (*copyDescription)(const void*), const void* value)
{
    if (!copyDescription) {
        char text[32];
        std::snprintf(text, sizeof(text), "<%p>", value);
        return text;
    }
    CFStringRef description = copyDescription(value);
    std::string text = description ? stringContents(description) : "(null)";
    // The callback hands over an owned string, released once its text has been copied.
    if (description)
        CFRelease(description);
    return text;
}

}  // namespace CF
