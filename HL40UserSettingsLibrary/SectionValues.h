// What the section getters share: the stored value when it is usable, the section's default otherwise.
#pragma once

#include "PreferenceDict.h"

template <class T>
void int32OrDefault(CPreferenceDict& section, CFStringRef key, int fallback, T& value)
{
    int stored = 0;
    value = static_cast<T>(section.getInt32(key, stored) ? stored : fallback);
}

inline void boolOrDefault(CPreferenceDict& section, CFStringRef key, bool fallback, bool& value)
{
    bool stored = false;
    value = section.getBool(key, stored) ? stored : fallback;
}
