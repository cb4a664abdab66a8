// Binary property lists ("bplist00"): the writer and the reader behind the public calls.
#pragma once

#include <CoreFoundation/CFPropertyList.h>

#include <string>
#include <string_view>

namespace CF {

bool isBinaryPropertyList(std::string_view bytes);
// The document of a property list (which the caller checked is one).
std::string writeBinary(CFPropertyListRef propertyList);
// The tree of a document, or nullptr with a one-line reason; every offset, count and reference is checked.
CFPropertyListRef readBinary(std::string_view document, CFOptionFlags mutability, std::string& error);

}  // namespace CF
