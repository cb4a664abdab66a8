// The array object, shared with the property-list reader that decides its mutability.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFArray.h>

#include <vector>

struct CFArrayObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kArrayTypeId;
    CFArrayObject(const CFArrayCallBacks* valueCallBacks, bool mutableValues);
    ~CFArrayObject();
    CFArrayObject(const CFArrayObject&) = delete;
    CFArrayObject& operator=(const CFArrayObject&) = delete;

    // Takes the value in with the array's retain callback.
    void append(const void* value) { values.push_back(retain(value)); }
    const void* retain(const void* value) const;
    void release(const void* value) const;
    bool equal(const void* a, const void* b) const;

    CFArrayCallBacks callBacks;
    std::vector<const void*> values;
    bool isMutable;
};
