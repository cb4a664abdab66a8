// Names handed to QuickTime as length-prefixed strings.
#pragma once

#include <cstddef>
#include <string>

// Writes `prefix` followed by `suffix` into `name` (a length byte, then the characters; `capacity` bytes in all, at
// most 256), cutting `prefix` so that the whole suffix fits.
void VlnCopyPascalName(const std::string& prefix, const std::string& suffix, unsigned char* name, size_t capacity = 256);
