// printf-style formatting with the %@ conversion for CF objects.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace CF {

std::string formatString(std::string_view format, va_list arguments);

}  // namespace CF
