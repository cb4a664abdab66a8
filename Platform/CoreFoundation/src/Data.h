// The data object, shared with the property-list reader that decides its mutability.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFData.h>

#include <vector>

struct CFDataObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kDataTypeId;
    CFDataObject(std::vector<UInt8> contents, bool mutableBytes);

    std::vector<UInt8> bytes;
    bool isMutable;
};
