// User defaults over CFPreferences.
#include <Foundation/NSUserDefaults.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include "Constants.h"

#include <CoreFoundation/CFPreferences.h>

namespace {

// Reads and writes one preferences domain through CFPreferences, with registered defaults kept in
// memory as a fallback. The typed getters go through objectForKey(), which prefers the stored
// value, and the typed setters and the removal go through setObject(), which makes a property list
// and notifies observers. s_standardMutex guards the shared instance below, and m_mutex the
// registered defaults of each object.
std::mutex s_standardMutex;
NSUserDefaults* s_standard = nullptr;

// Lets numbers stored as text be read as numbers: the text 2.5 gives 2.5. Other kinds give null,
// which the callers turn into 0 or false.
NSNumber* numberOf(id value)
{
    if (auto* number = dynamic_cast<NSNumber*>(value))
        return number;
    if (auto* text = dynamic_cast<NSString*>(value))
        return NSNumber::numberWithDouble(text->doubleValue());
    return nullptr;
}

}  // namespace

// The domain is a plain pointer, so it is retained here and released in the destructor. The
// registered defaults start as an empty dictionary, which spares objectForKey() a null check.
NSUserDefaults::NSUserDefaults(NSString* suiteName)
    : m_domain(suiteName), m_registered(NSRef<NSDictionary>::adopt(new NSDictionary()))
{
    m_domain->retain();
}

NSUserDefaults::~NSUserDefaults()
{
    m_domain->release();
}

NSUserDefaults* NSUserDefaults::standardUserDefaults()
{
    std::lock_guard<std::mutex> hold(s_standardMutex);
    if (!s_standard) {
        // A program without a bundle identifier uses its process name as the domain.
        NSString* domain = NSBundle::mainBundle()->bundleIdentifier();
        s_standard = new NSUserDefaults(domain ? domain : NSProcessInfo::processInfo()->processName());
    }
    return s_standard;
}

void NSUserDefaults::resetStandardUserDefaults()
{
    // Detached under the lock, then written and released outside it. The next
    // standardUserDefaults() makes a new object without the registered defaults, and a pointer
    // kept across this call needs its own retain.
    NSUserDefaults* previous;
    {
        std::lock_guard<std::mutex> hold(s_standardMutex);
        previous = s_standard;
        s_standard = nullptr;
    }
    if (previous) {
        previous->synchronize();
        previous->release();
    }
}

id NSUserDefaults::objectForKey(NSString* key)
{
    if (!key)
        return nullptr;
    CFPropertyListRef stored = CFPreferencesCopyAppValue(key->cfString(), m_domain->cfString());
    if (stored) {
        // The copy from CF is owned here and released once converted. A stored value that cannot
        // be converted gives null and does not fall back to the registered default.
        id value = Foundation::objectFromPropertyList(stored, false);
        CFRelease(stored);
        return value;
    }
    std::lock_guard<std::mutex> hold(m_mutex);
    id fallback = m_registered->objectForKey(key);
    // registerDefaults() on another thread may replace the dictionary that owns this object, so
    // the caller gets a reference of its own through the pool.
    return fallback ? fallback->retain()->autorelease() : nullptr;
}

NSString* NSUserDefaults::stringForKey(NSString* key)
{
    // A stored number is given as its text; other kinds that are not strings give null.
    id value = objectForKey(key);
    if (auto* number = dynamic_cast<NSNumber*>(value))
        return number->stringValue();
    return dynamic_cast<NSString*>(value);
}

NSArray* NSUserDefaults::arrayForKey(NSString* key)
{
    return dynamic_cast<NSArray*>(objectForKey(key));
}

NSDictionary* NSUserDefaults::dictionaryForKey(NSString* key)
{
    return dynamic_cast<NSDictionary*>(objectForKey(key));
}

NSData* NSUserDefaults::dataForKey(NSString* key)
{
    return dynamic_cast<NSData*>(objectForKey(key));
}

NSInteger NSUserDefaults::integerForKey(NSString* key)
{
    NSNumber* number = numberOf(objectForKey(key));
    return number ? number->integerValue() : 0;
}

float NSUserDefaults::floatForKey(NSString* key)
{
    return float(doubleForKey(key));
}

double NSUserDefaults::doubleForKey(NSString* key)
{
    NSNumber* number = numberOf(objectForKey(key));
    return number ? number->doubleValue() : 0.0;
}

bool NSUserDefaults::boolForKey(NSString* key)
{
    id value = objectForKey(key);
    // Text is asked directly because numberOf() would parse it as a double, where a word such as
    // YES is 0.
    if (auto* text = dynamic_cast<NSString*>(value))
        return text->boolValue();
    NSNumber* number = numberOf(value);
    return number && number->boolValue();
}

void NSUserDefaults::setObject(id value, NSString* key)
{
    if (!key)
        return;
    // A null value leaves the list null, which makes CFPreferences remove the key.
    CFTypeRef list = value ? value->copyPropertyList() : nullptr;
    // Leaves before the change notifications, so a refused value neither alters the domain nor
    // reaches observers.
    if (value && !list) {
        Foundation::report("NSUserDefaults setObject:forKey:", "not a property list: " + key->utf8());
        return;
    }
    willChangeValueForKey(key);
    CFPreferencesSetAppValue(key->cfString(), list, m_domain->cfString());
    if (list)
        CFRelease(list);
    didChangeValueForKey(key);
}

void NSUserDefaults::setInteger(NSInteger value, NSString* key)
{
    setObject(NSNumber::numberWithInteger(value), key);
}

void NSUserDefaults::setFloat(float value, NSString* key)
{
    setObject(NSNumber::numberWithFloat(value), key);
}

void NSUserDefaults::setDouble(double value, NSString* key)
{
    setObject(NSNumber::numberWithDouble(value), key);
}

void NSUserDefaults::setBool(bool value, NSString* key)
{
    setObject(NSNumber::numberWithBool(value), key);
}

void NSUserDefaults::removeObjectForKey(NSString* key)
{
    // Only the stored value goes; a registered default for the key shows through again.
    setObject(nullptr, key);
}

void NSUserDefaults::registerDefaults(NSDictionary* defaults)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // Later registrations add to earlier ones and win on equal keys: {a: 1, b: 2} followed by {b:
    // 3} leaves {a: 1, b: 3}. Nothing is stored in the domain.
    auto* merged = NSMutableDictionary::dictionaryWithDictionary(m_registered);
    merged->addEntriesFromDictionary(defaults);
    m_registered = merged;
}

bool NSUserDefaults::synchronize()
{
    return CFPreferencesAppSynchronize(m_domain->cfString());
}

id NSUserDefaults::valueForKey(NSString* key)
{
    return objectForKey(key);
}

void NSUserDefaults::setValue(id value, NSString* key)
{
    setObject(value, key);
}
