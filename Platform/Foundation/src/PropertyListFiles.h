// Property-list files for the collections: read in either format, written as XML.
#pragma once

#include <Foundation/NSObject.h>

namespace Foundation {

// The file's root object, autoreleased; nil when the file is missing, unreadable or not a property list.
NSObject* readPropertyListFile(const NSString* path, bool mutableContainers);
// False when the object is not a property list or the file cannot be written; the file is replaced whole.
bool writePropertyListFile(const NSObject* object, const NSString* path, bool atomically);

}  // namespace Foundation
