// The date object and the calendar conversions that descriptions and property lists use.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFDate.h>

#include <string>

struct CFDateObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kDateTypeId;
    explicit CFDateObject(CFAbsoluteTime time);
    CFAbsoluteTime at;
};

namespace CF {

// "2001-01-01T00:00:00Z", whole seconds in UTC, as property lists write dates.
std::string iso8601(CFAbsoluteTime time);
bool parseIso8601(std::string_view text, CFAbsoluteTime& time);

}  // namespace CF
