// The genlock section's getters with their defaults, and its setters.
#include "PreferenceDictGenlock.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Keeps the genlock settings in one section, as scalars with a default per getter and as two
// arrays of 64-bit delays. Both delay getters share getDelay, which clears the caller's buffer
// before the base class fills it, while the scalar getters go through int32OrDefault and
// boolOrDefault.
CPreferenceDictGenlock::CPreferenceDictGenlock() : CPreferenceDict(g_strSectionKeyNameGenlock) {}

void CPreferenceDictGenlock::getDelay(CFStringRef key, long long* values, int& count)
{
    // Clearing must come before the read, while count still holds the caller's capacity, because
    // getInt64Array takes the same variable and the call's result is not looked at. With count 39
    // and no stored array, entries 0 to 38 read 0. A null buffer skips the loop.
    for (int i = 0; values && i < count; ++i) values[i] = 0;
    getInt64Array(key, values, count);
}

void CPreferenceDictGenlock::getHorizontalDelay(long long* values, int& count)
{
    getDelay(g_strValueKeyNameHDelay, values, count);
}

void CPreferenceDictGenlock::setHorizontalDelay(long long* values, int count)
{
    setInt64Array(g_strValueKeyNameHDelay, values, count);
}

void CPreferenceDictGenlock::getVerticalDelay(long long* values, int& count)
{
    getDelay(g_strValueKeyNameVDelay, values, count);
}

void CPreferenceDictGenlock::setVerticalDelay(long long* values, int count)
{
    setInt64Array(g_strValueKeyNameVDelay, values, count);
}

void CPreferenceDictGenlock::getResolution(VideoStandardEnum& value)
{
    int32OrDefault(*this, g_strValueKeyNameGenlockResolution, 0, value);
}

void CPreferenceDictGenlock::setResolution(VideoStandardEnum value)
{
    setInt32(g_strValueKeyNameGenlockResolution, int(value));
}

void CPreferenceDictGenlock::useExternalGenlock(bool& value)
{
    // An absent key means the external reference is not used.
    boolOrDefault(*this, g_strValueKeyNameUseExternal, false, value);
}

void CPreferenceDictGenlock::enableExternalGenlock(bool value)
{
    setBool(g_strValueKeyNameUseExternal, value);
}

void CPreferenceDictGenlock::getFlywheelEnable(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableFlywheel, true, value);
}

void CPreferenceDictGenlock::setFlywheelEnable(bool value)
{
    setBool(g_strValueKeyNameEnableFlywheel, value);
}

void CPreferenceDictGenlock::getMaxRecoveryTime(int& value)
{
    // Falls back to 7, as does the unlocked time, but the two keys are stored separately.
    int32OrDefault(*this, g_strValueKeyNameMaxRecoveryTime, 7, value);
}

void CPreferenceDictGenlock::setMaxRecoveryTime(int value)
{
    setInt32(g_strValueKeyNameMaxRecoveryTime, value);
}

void CPreferenceDictGenlock::getMaxUnlockedTime(int& value)
{
    int32OrDefault(*this, g_strValueKeyNameMaxUnlockedTime, 7, value);
}

void CPreferenceDictGenlock::setMaxUnlockedTime(int value)
{
    setInt32(g_strValueKeyNameMaxUnlockedTime, value);
}
