// Loading, saving and typed access of one settings section.
#include "PreferenceDict.h"

#include <vector>

namespace {

// Holds one settings section in memory as a mutable dictionary between a load and a save. Loading
// replaces that dictionary with the stored section, or with an empty one; the typed accessors work
// on it alone, and saving writes it back, so a change reaches the preferences only through a save.
// Before a successful load the accessors print a message and do nothing. A getter that returns
// false leaves the caller's variables as they were.
void show(const char* message)
{
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, message, kCFStringEncodingUTF8);
    CFShow(text);
    CFRelease(text);
}

}  // namespace

// Keeps its own copy of the key, released by the destructor. A null key is accepted: loading then
// yields an empty section, and saving is refused.
CPreferenceDict::CPreferenceDict(CFStringRef sectionKey)
    : m_sectionKey(sectionKey ? CFStringCreateCopy(kCFAllocatorDefault, sectionKey) : nullptr)
{
}

CPreferenceDict::~CPreferenceDict()
{
    if (m_dictionary)
        CFRelease(m_dictionary);
    if (m_sectionKey)
        CFRelease(m_sectionKey);
}

bool CPreferenceDict::loadFromPreferenceKey(CFStringRef applicationID)
{
    // Dropping the old dictionary first means that a reload discards unsaved changes, and that a
    // failed allocation leaves the object unloaded.
    if (m_dictionary) {
        CFRelease(m_dictionary);
        m_dictionary = nullptr;
    }
    // Another process may have saved since we last looked.
    CFPreferencesAppSynchronize(applicationID);
    CFPropertyListRef stored = m_sectionKey ? CFPreferencesCopyAppValue(m_sectionKey, applicationID) : nullptr;
    // A missing section, or one that is not a dictionary, becomes an empty dictionary, so a first
    // run still loads successfully. The copy is shallow: only the top level becomes mutable. The
    // capacity of 0 sets no limit on its size.
    if (stored && CFGetTypeID(stored) == CFDictionaryGetTypeID())
        m_dictionary = CFDictionaryCreateMutableCopy(kCFAllocatorDefault, 0, static_cast<CFDictionaryRef>(stored));
    else
        m_dictionary = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                 &kCFTypeDictionaryValueCallBacks);
    if (stored)
        CFRelease(stored);
    if (!m_dictionary) {
        show("CPreferenceDict::LoadFromPreferenceKey: Error while allocating the mutable dictionary!");
        return false;
    }
    return true;
}

bool CPreferenceDict::saveToPreferenceKey(CFStringRef applicationID)
{
    if (!m_dictionary || !m_sectionKey) {
        show("CPreferenceDict::saveToPreferenceKey: Invalid pointers!");
        return false;
    }
    // The section's value is replaced as a whole, not merged key by key with what is stored by
    // now.
    CFPreferencesSetAppValue(m_sectionKey, m_dictionary, applicationID);
    CFPreferencesAppSynchronize(applicationID);
    return true;
}

bool CPreferenceDict::loaded(const char* message) const
{
    if (!m_dictionary)
        show(message);
    return m_dictionary != nullptr;
}

// Takes over the caller's reference: the dictionary retains the value, then the reference from the
// Create call is given up. The dictionary must be loaded and the value non-null, which both
// callers check beforehand.
void CPreferenceDict::store(CFStringRef key, CFTypeRef value)
{
    CFDictionarySetValue(m_dictionary, key, value);
    CFRelease(value);
}

void CPreferenceDict::setInt32(CFStringRef key, int value)
{
    if (!loaded("CPreferenceDict::SetInt32: Dictionnary not loaded"))
        return;
    SInt32 number = value;
    // If no number can be created, the key keeps its former value.
    if (CFNumberRef stored = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &number))
        store(key, stored);
}

bool CPreferenceDict::getInt32(CFStringRef key, int& value)
{
    if (!loaded("CPreferenceDict::GetInt32: Dictionnary not loaded"))
        return false;
    CFTypeRef stored = CFDictionaryGetValue(m_dictionary, key);
    if (!stored)
        return false;
    SInt32 number = 0;
    // The type is checked first because CFNumberGetValue accepts only numbers. It also fails when
    // the value does not fit, as 3000000000 does not in 32 bits, and the local variable keeps any
    // approximation away from the caller.
    if (CFGetTypeID(stored) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(stored), kCFNumberSInt32Type, &number)) {
        show("CPreferenceDict::GetInt32: Not a valid value");
        return false;
    }
    value = number;
    return true;
}

void CPreferenceDict::setBool(CFStringRef key, bool value)
{
    if (!loaded("CPreferenceDict::SetBool: Dictionnary not loaded"))
        return;
    // The boolean constants are not owned here, so they bypass store(), which would release them.
    CFDictionarySetValue(m_dictionary, key, value ? kCFBooleanTrue : kCFBooleanFalse);
}

bool CPreferenceDict::getBool(CFStringRef key, bool& value)
{
    if (!loaded("CPreferenceDict::GetBool: Dictionnary not loaded"))
        return false;
    CFTypeRef stored = CFDictionaryGetValue(m_dictionary, key);
    // A value of another kind is unusable rather than a crash.
    if (!stored || CFGetTypeID(stored) != CFBooleanGetTypeID())
        return false;
    value = CFBooleanGetValue(static_cast<CFBooleanRef>(stored));
    return true;
}

void CPreferenceDict::setInt64Array(CFStringRef key, long long* values, int count)
{
    if (!loaded("CPreferenceDict::SetInt64Array: Dictionnary not loaded"))
        return;
    std::vector<CFNumberRef> numbers;
    // A null pointer or a count of zero or less stores an empty array under the key.
    for (int i = 0; values && i < count; ++i) {
        SInt64 number = values[i];
        numbers.push_back(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &number));
    }
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(numbers.data()),
                                     CFIndex(numbers.size()), &kCFTypeArrayCallBacks);
    // The array retains its elements, so these references are released whether or not it was
    // created.
    for (CFNumberRef number : numbers)
        CFRelease(number);
    if (!array) {
        show("CPreferenceDict::SetInt64Array: Cannot allocate array!");
        return;
    }
    store(key, array);
}

bool CPreferenceDict::getInt64Array(CFStringRef key, long long* values, int& count)
{
    if (!loaded("CPreferenceDict::GetInt32Array: Dictionnary not loaded"))
        return false;
    CFTypeRef stored = CFDictionaryGetValue(m_dictionary, key);
    if (!stored)
        return false;
    if (CFGetTypeID(stored) != CFArrayGetTypeID())
        return false;
    auto array = static_cast<CFArrayRef>(stored);
    // On entry count is the capacity of values, on return the number copied. With five stored
    // numbers, a capacity of 8 gives 5 and a capacity of 3 gives 3; a negative capacity gives 0.
    int n = count < CFArrayGetCount(array) ? count : int(CFArrayGetCount(array));
    n = n < 0 ? 0 : n;
    for (int i = 0; i < n; ++i) {
        CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        SInt64 number = 0;
        // An unusable element becomes 0 instead of being skipped, so later elements keep their
        // index.
        if (CFGetTypeID(element) != CFNumberGetTypeID() ||
            !CFNumberGetValue(static_cast<CFNumberRef>(element), kCFNumberSInt64Type, &number))
            number = 0;
        values[i] = number;
    }
    count = n;
    return true;
}
