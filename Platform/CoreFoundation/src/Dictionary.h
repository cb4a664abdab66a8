// The dictionary object, shared with the property-list reader that decides its mutability.
#pragma once

#include "Runtime.h"

#include <CoreFoundation/CFDictionary.h>

#include <unordered_map>

struct CFDictionaryObject : CF::Object {
    static constexpr CFTypeID kTypeId = CF::kDictionaryTypeId;
    CFDictionaryObject(const CFDictionaryKeyCallBacks* keyCallBacks, const CFDictionaryValueCallBacks* valueCallBacks,
                       bool mutableEntries);
    ~CFDictionaryObject();
    CFDictionaryObject(const CFDictionaryObject&) = delete;
    CFDictionaryObject& operator=(const CFDictionaryObject&) = delete;

    // Stores with the dictionary's callbacks, replacing (and releasing) any value under an equal key.
    void set(const void* key, const void* value);
    bool valueEqual(const void* a, const void* b) const;

    struct KeyHash {
        const CFDictionaryKeyCallBacks* callBacks;
        size_t operator()(const void* key) const;
    };
    struct KeyEqual {
        const CFDictionaryKeyCallBacks* callBacks;
        bool operator()(const void* a, const void* b) const;
    };

    CFDictionaryKeyCallBacks keyCallBacks;
    CFDictionaryValueCallBacks valueCallBacks;
    std::unordered_map<const void*, const void*, KeyHash, KeyEqual> entries;
    bool isMutable;
};
