// Authorization tokens as text: the names of token files.
#pragma once

#include <cstddef>
#include <string>

namespace Security {

std::string hexText(const void* bytes, size_t size);

}  // namespace Security
