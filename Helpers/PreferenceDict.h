// One section of a settings domain: a dictionary stored under a section key, with typed access to its values.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

class CPreferenceDict {
public:
    explicit CPreferenceDict(CFStringRef sectionKey);
    virtual ~CPreferenceDict();
    CPreferenceDict(const CPreferenceDict&) = delete;
    CPreferenceDict& operator=(const CPreferenceDict&) = delete;

    bool loadFromPreferenceKey(CFStringRef applicationID);
    bool saveToPreferenceKey(CFStringRef applicationID);

    void setInt32(CFStringRef key, int value);
    bool getInt32(CFStringRef key, int& value);
    void setBool(CFStringRef key, bool value);
    bool getBool(CFStringRef key, bool& value);
    void setInt64Array(CFStringRef key, long long* values, int count);
    bool getInt64Array(CFStringRef key, long long* values, int& count);

private:
    // True when loaded; otherwise prints `message` and the caller does nothing.
    bool loaded(const char* message) const;
    void store(CFStringRef key, CFTypeRef value);

    CFMutableDictionaryRef m_dictionary = nullptr;
    CFStringRef m_sectionKey;
};
