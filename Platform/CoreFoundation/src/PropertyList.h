// The property-list tree: validity, deep copies, and the XML writer and reader behind the public calls.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFPropertyList.h>

#include <string>
#include <string_view>

namespace CF {

constexpr int kMaxPropertyListDepth = 512;

bool isPropertyList(CFTypeRef object, int depth = 0);
// A new tree with the containers (and leaves) mutable as asked; the object must be a property list.
CFPropertyListRef deepCopy(CFTypeRef object, CFOptionFlags mutability);
// The XML document of a property list.
std::string writeXml(CFPropertyListRef propertyList);
// The tree of an XML document, or nullptr with a one-line reason.
CFPropertyListRef readXml(std::string_view document, CFOptionFlags mutability, std::string& error);

}  // namespace CF
