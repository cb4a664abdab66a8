// CFPropertyList: validity, deep copies and the data conversions of the public interface.
#include "PropertyList.h"

#include "Array.h"
#include "BinaryPlist.h"
#include "Data.h"
#include "Dictionary.h"
#include "Error.h"
#include "String.h"

#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFNumber.h>

namespace CF {

namespace {

// Compares the equal callback by address: only an array built with CFEqual counts as holding CF
// objects, so isPropertyList may ask its values for their type. An array with other callbacks may
// hold plain integers or foreign pointers, which must not be read as objects.
bool holdsCFValues(const CFArrayObject* array)
{
    return array->callBacks.equal == CFEqual;
}

bool holdsCFValues(const CFDictionaryObject* dictionary)
{
    // Both sides must pass, because isPropertyList reads the type of the keys as well as of the
    // values.
    return dictionary->keyCallBacks.equal == CFEqual && dictionary->valueCallBacks.equal == CFEqual;
}

bool isLeaf(CFTypeID type)
{
    return type == kStringTypeId || type == kNumberTypeId || type == kBooleanTypeId || type == kDataTypeId ||
           type == kDateTypeId;
}

// Stores a new (+1) value in a container, which retains it, and drops the creation reference.
void appendOwned(CFArrayObject* array, CFTypeRef value)
{
    // The container's own retain has to come before the release, or the value's last reference
    // would go while it is being stored.
    array->append(value);
    CFRelease(value);
}

void setOwned(CFDictionaryObject* dictionary, CFTypeRef key, CFTypeRef value)
{
    dictionary->set(key, value);
    CFRelease(key);
    CFRelease(value);
}

// The data conversions report their failures through here, so they share the Cocoa domain and
// differ only in code and reason.
void failWithError(CFErrorRef* error, CFIndex code, const std::string& reason)
{
    setError(error, kCFErrorDomainCocoa, code, reason);
}

}  // namespace

bool isPropertyList(CFTypeRef object, int depth)
{
    // The root is depth 0, so a value at depth 512 still passes and one at 513 fails. The limit
    // also ends the recursion for a container that holds itself. The null test comes first because
    // CFGetTypeID needs an object.
    if (!object || depth > kMaxPropertyListDepth)
        return false;
    CFTypeID type = CFGetTypeID(object);
    if (isLeaf(type))
        return true;
    if (type == kArrayTypeId) {
        auto* array = static_cast<const CFArrayObject*>(static_cast<const Object*>(object));
        if (!holdsCFValues(array))
            return false;
        for (const void* value : array->values) {
            if (!isPropertyList(value, depth + 1))
                return false;
        }
        return true;
    }
    if (type == kDictionaryTypeId) {
        auto* dictionary = static_cast<const CFDictionaryObject*>(static_cast<const Object*>(object));
        if (!holdsCFValues(dictionary))
            return false;
        for (const auto& [key, value] : dictionary->entries) {
            // Keys must be strings, not just any leaf: deepCopy casts them to CFStringRef without
            // asking again.
            if (CFGetTypeID(key) != kStringTypeId || !isPropertyList(value, depth + 1))
                return false;
        }
        return true;
    }
    return false;
}

// Checks neither types nor depth, so the tree must have passed isPropertyList first. The caller
// owns one reference to the result, whether it is a new object or a retained old one.
CFPropertyListRef deepCopy(CFTypeRef object, CFOptionFlags mutability)
{
    // The immutable option leaves both flags false, the containers option sets only
    // mutableContainers, and the leaves option sets both.
    bool mutableLeaves = mutability == kCFPropertyListMutableContainersAndLeaves;
    bool mutableContainers = mutability != kCFPropertyListImmutable;
    switch (CFGetTypeID(object)) {
    case kStringTypeId:
        // A maximum length of 0 means that the mutable copy may grow without limit.
        return mutableLeaves ? CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(object))
                             : CFStringCreateCopy(nullptr, static_cast<CFStringRef>(object));
    case kDataTypeId:
        return mutableLeaves ? CFDataCreateMutableCopy(nullptr, 0, static_cast<CFDataRef>(object))
                             : CFDataCreateCopy(nullptr, static_cast<CFDataRef>(object));
    case kArrayTypeId: {
        auto* source = static_cast<const CFArrayObject*>(static_cast<const Object*>(object));
        // The copy gets the standard callbacks whatever the source had, so it retains its values
        // and passes holdsCFValues itself.
        auto* copy = new CFArrayObject(&kCFTypeArrayCallBacks, mutableContainers);
        for (const void* value : source->values)
            appendOwned(copy, deepCopy(value, mutability));
        return copy;
    }
    case kDictionaryTypeId: {
        auto* source = static_cast<const CFDictionaryObject*>(static_cast<const Object*>(object));
        auto* copy = new CFDictionaryObject(&kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks,
                                            mutableContainers);
        // Keys are copied as immutable strings even when mutable leaves are asked for: a key that
        // changed inside the dictionary could no longer be found.
        for (const auto& [key, value] : source->entries)
            setOwned(copy, CFStringCreateCopy(nullptr, static_cast<CFStringRef>(key)), deepCopy(value, mutability));
        return copy;
    }
    default:  // numbers, booleans and dates never change
        return CFRetain(object);
    }
}

}  // namespace CF

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error)
{
    // Cleared before anything can fail, so a caller may pass an uninitialised variable and read
    // null after a success.
    if (error)
        *error = nullptr;
    // Other formats, such as the old OpenStep one, are refused before the tree is walked.
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0) {
        CF::failWithError(error, kCFPropertyListWriteStreamError, "only XML and binary property lists are written");
        return nullptr;
    }
    // Both writers are reached only with a checked tree, so the check must stay ahead of them.
    if (!CF::isPropertyList(propertyList)) {
        CF::failWithError(error, kCFPropertyListWriteStreamError, "not a property list");
        return nullptr;
    }
    std::string document = format == kCFPropertyListXMLFormat_v1_0 ? CF::writeXml(propertyList)
                                                                   : CF::writeBinary(propertyList);
    // CFDataCreate copies the bytes, so the local string may go when the function returns.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(document.data()), CFIndex(document.size()));
}

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error)
{
    if (error)
        *error = nullptr;
    auto* bytes = CF::as<CFDataObject>(data, "CFPropertyListCreateWithData");
    if (!bytes) {
        CF::failWithError(error, kCFPropertyListReadCorruptError, "no data");
        return nullptr;
    }
    std::string reason;
    // The view borrows the data object's bytes and is good only while the caller keeps that object
    // unchanged.
    std::string_view document(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size());
    // The content decides the format. Whatever is not recognised as binary goes to the XML reader,
    // so plain garbage fails there, with that reader's reason.
    bool binary = CF::isBinaryPropertyList(document);
    CFPropertyListRef result = binary ? CF::readBinary(document, options, reason) : CF::readXml(document, options, reason);
    if (!result) {
        CF::failWithError(error, kCFPropertyListReadCorruptError, reason);
        return nullptr;
    }
    // Written only after a successful read; on failure the caller's variable keeps its old value.
    if (format)
        *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return result;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList)
{
    // No error pointer is passed on, so a caller of this older form learns of a failure only from
    // the null result.
    return CFPropertyListCreateData(allocator, propertyList, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef* errorString)
{
    CFErrorRef error = nullptr;
    CFPropertyListRef result = CFPropertyListCreateWithData(allocator, xmlData, mutabilityOption, nullptr, &error);
    // The caller owns the description and must release it. On success the string is set to null,
    // so it need not be initialised beforehand.
    if (errorString)
        *errorString = error ? CFErrorCopyDescription(error) : nullptr;
    if (error)
        CFRelease(error);
    return result;
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption)
{
    // This is the check deepCopy relies on; without it a foreign type could slip through its
    // default branch, or a container without CF values be read as objects.
    if (!CF::isPropertyList(propertyList)) {
        CF::report("CFPropertyListCreateDeepCopy", "not a property list");
        return nullptr;
    }
    return CF::deepCopy(propertyList, mutabilityOption);
}

Boolean CFPropertyListIsValid(CFPropertyListRef propertyList, CFPropertyListFormat format)
{
    // The format counts too: a valid tree is still reported invalid for any format
    // CFPropertyListCreateData would refuse.
    return (format == kCFPropertyListXMLFormat_v1_0 || format == kCFPropertyListBinaryFormat_v1_0) &&
           CF::isPropertyList(propertyList);
}
