// Property lists through CFPropertyList.
#include <Foundation/NSPropertyListSerialization.h>

#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSError.h>
#include <Foundation/NSString.h>

#include "Constants.h"

#include <CoreFoundation/CFPropertyList.h>

namespace {

// Converts between objects and serialized property lists by way of CF trees. write gets a tree
// from the object's copyPropertyList and serializes it, while read parses bytes into a tree and
// builds objects from it. Both return null on failure and give the reason as an NSError or as
// text, so the public methods differ mainly in which of these outputs they pass. The CF objects
// created on the way are released before returning.
NSError* errorFrom(CFErrorRef error)
{
    CFStringRef reason = CFErrorCopyDescription(error);
    auto* details = NSDictionary::dictionaryWithObjectsAndKeys({{NSLocalizedDescriptionKey, NSString::fromCF(reason)}});
    CFRelease(reason);
    return NSError::errorWithDomain(NSCocoaErrorDomain, CFErrorGetCode(error), details);
}

// Hands a CF error to the caller as an NSError, or as its text, and lets it go.
void pass(CFErrorRef error, NSError** nsError, NSString** text)
{
    if (!error)
        return;
    // Must come before the release below, as errorFrom still reads the CF error. The error is
    // released even when the caller wants neither output.
    NSError* converted = errorFrom(error);
    if (nsError)
        *nsError = converted;
    if (text)
        *text = converted->localizedDescription();
    CFRelease(error);
}

NSData* write(id plist, NSPropertyListFormat format, NSError** nsError, NSString** text)
{
    // An object without a property list form returns null here and takes the same error path as a
    // null plist.
    CFTypeRef list = plist ? plist->copyPropertyList() : nullptr;
    if (!list) {
        auto* details = NSDictionary::dictionaryWithObjectsAndKeys({{NSLocalizedDescriptionKey, NSSTR("not a property list")}});
        NSError* error = NSError::errorWithDomain(NSCocoaErrorDomain, kCFPropertyListWriteStreamError, details);
        if (nsError)
            *nsError = error;
        if (text)
            *text = error->localizedDescription();
        return nullptr;
    }
    CFErrorRef error = nullptr;
    CFDataRef data = CFPropertyListCreateData(nullptr, list, CFPropertyListFormat(format), 0, &error);
    // Released before the outcome is looked at, so that success and failure both let the tree go.
    CFRelease(list);
    pass(error, nsError, text);
    if (!data)
        return nullptr;
    NSData* result = NSData::fromCF(data);
    CFRelease(data);
    return result;
}

id read(const NSData* data, NSUInteger options, NSPropertyListFormat* format, NSError** nsError, NSString** text)
{
    // A null data object goes to the parser as zero bytes, leaving the outcome to it.
    CFDataRef bytes = CFDataCreate(nullptr, static_cast<const UInt8*>(data ? data->bytes() : nullptr),
                                   CFIndex(data ? data->length() : 0));
    CFErrorRef error = nullptr;
    CFPropertyListFormat cfFormat = 0;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListImmutable, &cfFormat, &error);
    CFRelease(bytes);
    pass(error, nsError, text);
    if (!list)
        return nullptr;
    // Written only after a successful parse; on failure the caller's variable keeps its value.
    if (format)
        *format = NSPropertyListFormat(cfFormat);
    // The CF tree is parsed as immutable whatever the options. Mutability is chosen here, where
    // every option other than NSPropertyListImmutable passes true.
    id result = Foundation::objectFromPropertyList(list, options != NSPropertyListImmutable);
    CFRelease(list);
    return result;
}

}  // namespace

NSData* NSPropertyListSerialization::dataWithPropertyList(id plist, NSPropertyListFormat format, NSUInteger,
                                                          NSError** error)
{
    return write(plist, format, error, nullptr);
}

id NSPropertyListSerialization::propertyListWithData(const NSData* data, NSPropertyListMutabilityOptions options,
                                                     NSPropertyListFormat* format, NSError** error)
{
    return read(data, options, format, error, nullptr);
}

bool NSPropertyListSerialization::propertyListIsValidForFormat(id plist, NSPropertyListFormat format)
{
    // Builds a temporary tree just for the check. A null plist or an object without a property
    // list form is invalid, and CFRelease must not be given null.
    CFTypeRef list = plist ? plist->copyPropertyList() : nullptr;
    bool valid = list && CFPropertyListIsValid(list, CFPropertyListFormat(format));
    if (list)
        CFRelease(list);
    return valid;
}

// On success errorDescription is left untouched, so callers should test the result and not the
// text.
NSData* NSPropertyListSerialization::dataFromPropertyList(id plist, NSPropertyListFormat format,
                                                          NSString** errorDescription)
{
    return write(plist, format, nullptr, errorDescription);
}

id NSPropertyListSerialization::propertyListFromData(const NSData* data, NSPropertyListMutabilityOptions options,
                                                     NSPropertyListFormat* format, NSString** errorDescription)
{
    return read(data, options, format, nullptr, errorDescription);
}
