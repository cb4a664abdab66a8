// The object model behind every CF reference: a class record per type, reference counts, checked casts.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <string>

namespace CF {

enum TypeId : CFTypeID {
    kNullTypeId = 1,
    kBooleanTypeId,
    kNumberTypeId,
    kStringTypeId,
    kDataTypeId,
    kArrayTypeId,
    kDictionaryTypeId,
    kDateTypeId,
    kErrorTypeId,
    kRunLoopTypeId,
    kRunLoopSourceTypeId,
    kRunLoopTimerTypeId,
    kNotificationCenterTypeId,
    kAllocatorTypeId,
    kUrlTypeId,
    kBundleTypeId,
};

// What the runtime needs to know of a type. Null equal/hash mean identity; null finalize means the type has
// only constant objects.
struct TypeClass {
    CFTypeID id;
    void (*finalize)(CFTypeRef object);
    bool (*equal)(CFTypeRef a, CFTypeRef b);
    CFHashCode (*hash)(CFTypeRef object);
    std::string (*describe)(CFTypeRef object);
};

constexpr CFIndex kImmortal = -1;

struct Object {
    constexpr Object(const TypeClass* type, CFIndex initialRefs = 1) : cls(type), refs(initialRefs) {}
    const TypeClass* cls;
    mutable std::atomic<CFIndex> refs;
};

// One line on standard error naming the function, for calls that the platform would trap on.
void report(const char* function, const char* problem);

// The object as T when it is one, else nullptr after a report naming the function.
template <class T>
T* as(CFTypeRef ref, const char* function)
{
    auto* object = static_cast<const Object*>(ref);
    if (!object) {
        report(function, "NULL object");
        return nullptr;
    }
    if (object->cls->id != T::kTypeId) {
        report(function, "object of the wrong type");
        return nullptr;
    }
    return const_cast<T*>(static_cast<const T*>(object));
}

// The object as a T that may be changed, else nullptr after a report (`immutable` for one that may not).
template <class T>
T* asMutable(CFTypeRef ref, const char* function, const char* immutable)
{
    T* object = as<T>(ref, function);
    if (object && !object->isMutable) {
        report(function, immutable);
        return nullptr;
    }
    return object;
}

inline bool isA(CFTypeRef ref, CFTypeID id)
{
    return ref && static_cast<const Object*>(ref)->cls->id == id;
}

// finalize for types whose objects are all allocated with new T.
template <class T>
void deleteAs(CFTypeRef object)
{
    delete static_cast<const T*>(static_cast<const Object*>(object));
}

std::string describe(CFTypeRef object);
const char* typeName(CFTypeID id);
// A new string that the caller owns.
CFStringRef makeString(const std::string& utf8);
std::string stringContents(CFStringRef string);

}  // namespace CF

namespace CF {

// The callbacks of the standard collections for CF values.
const void* retainCallBack(CFAllocatorRef, const void* value);
void releaseCallBack(CFAllocatorRef, const void* value);
// The shortest text that reads back as the same double, whatever the program's locale.
std::string formatReal(double value);
// Continuation lines of a nested description, indented one level.
std::string indented(const std::string& text);
// A collection element's text from the collection's copyDescription callback, or its address without one.
std::string describeElement(CFStringRef (*copyDescription)(const void*), const void* value);

}  // namespace CF
