// Conversion between the kernel's OS values and the plain values that cross the transport (kernel host side).
#pragma once

#include "IOKitNames.h"

#include <IOKitLib/PropertyValue.h>

#include <libkern/c++/OSContainers.h>

#include <optional>

namespace KernelHostTransport {

// Strings (and symbols), numbers, data, booleans, dictionaries and arrays; other kernel objects have no value
// that a program could read, and are left out of the dictionaries and arrays that hold them.
std::optional<PropertyValue> propertyValueFromOS(const OSObject* object);
// A new kernel object, for the caller to release.
OSObject* createOSValue(const PropertyValue& value);

}  // namespace KernelHostTransport
