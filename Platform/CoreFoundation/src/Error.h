// The error object that failing calls hand back through their CFErrorRef out-parameter.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFError.h>

#include <string>

struct CFErrorObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kErrorTypeId;
    CFErrorObject(CFStringRef errorDomain, CFIndex errorCode, std::string text);

    CFStringRef domain;  // a constant
    CFIndex code;
    std::string description;
};

namespace CF {

// Stores a new error in *out when the caller asked for one.
void setError(CFErrorRef* out, CFStringRef domain, CFIndex code, const std::string& description);

}  // namespace CF
