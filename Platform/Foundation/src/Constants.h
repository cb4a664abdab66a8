// What the Foundation classes share inside the library.
#pragma once

#include <Foundation/NSObject.h>

#include <CoreFoundation/CFBase.h>

#include <string>

namespace Foundation {

// The count of an object that retain and release leave alone (constant strings and keys).
constexpr long kImmortal = -1;
void makeImmortal(NSObject* object);

// A Foundation object for a CF property-list object, autoreleased; nil for NULL or a type it has none for.
NSObject* objectFromPropertyList(CFTypeRef object, bool mutableContainers);

// One line on standard error for a misuse that the platform would only log.
void report(const std::string& where, const std::string& problem);

}  // namespace Foundation
