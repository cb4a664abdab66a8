// Conversion between CF values and the plain values that cross the transport.
#pragma once

#include <IOKitLib/PropertyValue.h>

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace IOKitLib {

// Strings, integers, data, booleans, and dictionaries with string keys and arrays of those; nothing else (a
// floating-point number, say) can reach the kernel.
std::optional<PropertyValue> propertyValueFromCF(CFTypeRef value);
// A new CF value, for the caller to release.
CFTypeRef createCFValue(const PropertyValue& value);
// The UTF-8 text of a CF string.
std::optional<std::string> stringFromCF(CFStringRef string);

}  // namespace IOKitLib
