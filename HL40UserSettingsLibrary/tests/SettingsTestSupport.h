// What the user-settings tests share: the box's settings domain and a name's text.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <string>

namespace SettingsTest {

inline const CFStringRef kDomain = CFSTR("com.velnor.kdt.Velnor HL40");

inline std::string text(CFStringRef string)
{
    char buffer[256] = {};
    CFStringGetCString(string, buffer, sizeof(buffer), kCFStringEncodingUTF8);
    return buffer;
}

}  // namespace SettingsTest
