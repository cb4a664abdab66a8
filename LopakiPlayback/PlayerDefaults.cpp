// The player's user defaults: keys, registered values, and reads that refuse values of the wrong type or range.
#include "PlayerDefaults.h"

#include <Foundation/NSPathUtilities.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSValue.h>

#include <algorithm>
#include <cmath>

namespace PlayerDefaults {

namespace {

// Reads and writes the player's settings in the standard user defaults. The typed reads look at
// the stored object's class first and return a fallback when it does not fit, so callers need no
// checks of their own; the setters store what they are given, and limits are applied on reading.
NSUserDefaults* defaults()
{
    return NSUserDefaults::standardUserDefaults();
}

// The cast gives null both for an absent key and for an object that is not a number, so callers
// test once for both.
NSNumber* numberFor(const char* key)
{
    return dynamic_cast<NSNumber*>(defaults()->objectForKey(NSString::string(key)));
}

}  // namespace

NSString* defaultGrabPath()
{
    return NSSTR("~/Documents/VelnorLopakiGrab")->stringByStandardizingPath();
}

// True for a stored object of whatever type, even one that the typed reads would turn down.
bool hasValue(const char* key)
{
    return defaults()->objectForKey(NSString::string(key)) != nullptr;
}

bool boolValue(const char* key, bool fallback)
{
    NSNumber* number = numberFor(key);
    return number ? number->boolValue() : fallback;
}

int64_t integerValue(const char* key, int64_t fallback, int64_t min, int64_t max)
{
    NSNumber* number = numberFor(key);
    // A fraction such as 2.5 is refused, not rounded. NaN is refused too, since it differs from
    // itself.
    if (!number || number->doubleValue() != std::trunc(number->doubleValue()))
        return fallback;
    int64_t value = number->longLongValue();
    // Out of range means the fallback, not the nearest bound: with 0 to 16 and fallback 15, a
    // stored 20 gives 15.
    return value >= min && value <= max ? value : fallback;
}

double realValue(const char* key, double fallback, double min, double max)
{
    NSNumber* number = numberFor(key);
    if (!number || !std::isfinite(number->doubleValue()))
        return fallback;
    double value = number->doubleValue();
    return value >= min && value <= max ? value : fallback;
}

NSString* stringValue(const char* key, NSString* fallback)
{
    auto* text = dynamic_cast<NSString*>(defaults()->objectForKey(NSString::string(key)));
    // An empty string counts as no value.
    return text && text->length() > 0 ? text : fallback;
}

double volume()
{
    NSNumber* number = numberFor(kVolume);
    if (!number || !std::isfinite(number->doubleValue()))
        return kUnityVolume;
    // Unlike realValue, this keeps the nearest bound: 1000 gives 800 and -5 gives 0. NaN must be
    // gone by now, as clamp would pass it through.
    return std::clamp(number->doubleValue(), 0.0, kMaxVolume);
}

void setBool(const char* key, bool value)
{
    defaults()->setBool(value, NSString::string(key));
}

void setInteger(const char* key, int64_t value)
{
    defaults()->setInteger(NSInteger(value), NSString::string(key));
}

void setReal(const char* key, double value)
{
    defaults()->setDouble(value, NSString::string(key));
}

void setString(const char* key, NSString* value)
{
    defaults()->setObject(value, NSString::string(key));
}

}  // namespace PlayerDefaults
