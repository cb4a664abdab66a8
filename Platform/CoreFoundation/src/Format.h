// printf-style formatting with the %@ conversion for CF objects.
#pragma once

#include <CoreFoundation/CFBase.h>

#include <cstdarg>
#include <string>
#include <string_view>

namespace CF {

// `describeObject` stands in for the CF description of a %@ argument when given.
std::string formatString(std::string_view format, va_list arguments,
                         CFStringRef (*describeObject)(const void* object) = nullptr);

}  // namespace CF
