// Property lists between objects and their XML or binary documents.
#pragma once

#include <Foundation/NSObject.h>

class NSData;
class NSError;

typedef NSUInteger NSPropertyListFormat;
enum : NSUInteger { NSPropertyListOpenStepFormat = 1, NSPropertyListXMLFormat_v1_0 = 100,
                    NSPropertyListBinaryFormat_v1_0 = 200 };
typedef NSUInteger NSPropertyListMutabilityOptions;
enum : NSUInteger { NSPropertyListImmutable = 0, NSPropertyListMutableContainers = 1,
                    NSPropertyListMutableContainersAndLeaves = 2 };

class NSPropertyListSerialization {
public:
    // Nil (and an error in NSCocoaErrorDomain) for an object that is not a property list or the OpenStep format.
    static NSData* dataWithPropertyList(id plist, NSPropertyListFormat format, NSUInteger options, NSError** error);
    // The document's root object, with mutable arrays and dictionaries when asked (strings and data stay
    // immutable); nil and an error (code 3840) for a damaged document. `format` gets the document's format.
    static id propertyListWithData(const NSData* data, NSPropertyListMutabilityOptions options,
                                   NSPropertyListFormat* format, NSError** error);
    static bool propertyListIsValidForFormat(id plist, NSPropertyListFormat format);
    // The older forms, with the error as text.
    static NSData* dataFromPropertyList(id plist, NSPropertyListFormat format, NSString** errorDescription);
    static id propertyListFromData(const NSData* data, NSPropertyListMutabilityOptions options,
                                   NSPropertyListFormat* format, NSString** errorDescription);
};
