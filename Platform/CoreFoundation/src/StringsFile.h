// Strings tables of bundles: "key" = "value"; pairs with comments, in UTF-8 or UTF-16 with a byte-order mark,
// or a property list whose root is a dictionary of strings.
#pragma once

#include <CoreFoundation/CFDictionary.h>

#include <string>
#include <string_view>

namespace CF {

// A new dictionary of the table's entries, or nullptr with a one-line reason when the file is damaged.
CFDictionaryRef readStringsTable(std::string_view contents, std::string& error);

}  // namespace CF
