// Property lists between CF and Foundation objects, and their files.
#include "Constants.h"
#include "PropertyListFiles.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSPropertyListSerialization.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>

namespace Foundation {

namespace {

// Turns CF property lists into Foundation objects by recursion: objectFromPropertyList() chooses
// by CF type, and the array and dictionary helpers call it again for their contents. The choice of
// mutable containers is passed down to nested ones, and a single object that cannot be converted
// makes the whole tree null. The file functions go through NSPropertyListSerialization instead and
// turn its failures into null or false.
NSObject* arrayFrom(CFArrayRef array, bool mutableContainers)
{
    NSMutableArray* result = NSMutableArray::array();
    CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
        NSObject* element = objectFromPropertyList(CFArrayGetValueAtIndex(array, i), mutableContainers);
        // The whole array is given up, not just the element: [1, CFNull] gives null and not [1],
        // so positions never shift unnoticed.
        if (!element)
            return nullptr;
        result->addObject(element);
    }
    return mutableContainers ? result : NSArray::arrayWithArray(result);
}

NSObject* dictionaryFrom(CFDictionaryRef dictionary, bool mutableContainers)
{
    NSMutableDictionary* result = NSMutableDictionary::dictionary();
    CFIndex count = CFDictionaryGetCount(dictionary);
    // CF fills both arrays in parallel, so keys[i] belongs to values[i]. The references are
    // borrowed from the dictionary and must not be released.
    std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        // Keys are converted with immutable containers whatever the caller asked for, because a
        // key that changed could no longer be found.
        NSObject* key = objectFromPropertyList(keys[size_t(i)], false);
        NSObject* value = objectFromPropertyList(values[size_t(i)], mutableContainers);
        if (!key || !value)
            return nullptr;
        result->setObject(value, key);
    }
    return mutableContainers ? result : NSDictionary::dictionaryWithDictionary(result);
}

}  // namespace

NSObject* objectFromPropertyList(CFTypeRef object, bool mutableContainers)
{
    if (!object)
        return nullptr;
    // CF type identifiers are only known at run time, hence the chain of comparisons in place of a
    // switch.
    CFTypeID type = CFGetTypeID(object);
    if (type == CFStringGetTypeID())
        return NSString::fromCF(static_cast<CFStringRef>(object));
    // CF gives booleans a type of their own, while Foundation holds them in NSNumber as well.
    if (type == CFNumberGetTypeID() || type == CFBooleanGetTypeID())
        return NSNumber::fromCF(object);
    if (type == CFDataGetTypeID())
        return NSData::fromCF(static_cast<CFDataRef>(object));
    if (type == CFDateGetTypeID())
        return NSDate::fromCF(static_cast<CFDateRef>(object));
    if (type == CFArrayGetTypeID())
        return arrayFrom(static_cast<CFArrayRef>(object), mutableContainers);
    if (type == CFDictionaryGetTypeID())
        return dictionaryFrom(static_cast<CFDictionaryRef>(object), mutableContainers);
    // Other CF types, such as CFNull, have no place in a property list.
    return nullptr;
}

NSObject* readPropertyListFile(const NSString* path, bool mutableContainers)
{
    NSData* data = path ? NSData::dataWithContentsOfFile(path) : nullptr;
    // A null path, a file without data and data that does not parse all end as null; the format
    // and the error are not asked for.
    return data ? NSPropertyListSerialization::propertyListWithData(
                      data, mutableContainers ? NSPropertyListMutableContainers : NSPropertyListImmutable, nullptr, nullptr)
                : nullptr;
}

bool writePropertyListFile(const NSObject* object, const NSString* path, bool atomically)
{
    NSData* data = NSPropertyListSerialization::dataWithPropertyList(const_cast<NSObject*>(object),
                                                                     NSPropertyListXMLFormat_v1_0, 0, nullptr);
    // Serialization comes first, so an object that is not a property list leaves an existing file
    // untouched.
    return data && path && data->writeToFile(path, atomically);
}

void report(const std::string& where, const std::string& problem)
{
    std::fprintf(stderr, "Foundation: %s: %s\n", where.c_str(), problem.c_str());
}

}  // namespace Foundation
