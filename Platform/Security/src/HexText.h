// Authorization tokens and external forms as text: in token file names, the variable and the launcher's argument.
#pragma once

#include <cstddef>
#include <string>

namespace Security {

std::string hexText(const void* bytes, size_t size);
// Reads exactly `size` bytes as 2 * size hexadecimal digits; false for anything else.
bool fromHexText(const char* text, void* bytes, size_t size);

}  // namespace Security
