// The general section's getters with their defaults, and its setters.
#include "PreferenceDictGeneral.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Maps the black level and two pass flags to keys of one section, with each getter supplying its
// default when the base class finds no usable value.
CPreferenceDictGeneral::CPreferenceDictGeneral() : CPreferenceDict(g_strSectionKeyNameGeneral) {}

void CPreferenceDictGeneral::getBlackLevel(VideoAnalogBlackLevelEnum& value)
{
    // The fallback 0 goes through the same cast to the enum as a stored number.
    int32OrDefault(*this, g_strValueKeyNameAnalogBlackLevel, 0, value);
}

void CPreferenceDictGeneral::setBlackLevel(VideoAnalogBlackLevelEnum value)
{
    setInt32(g_strValueKeyNameAnalogBlackLevel, int(value));
}

void CPreferenceDictGeneral::getAllowSuperWhite(bool& value)
{
    // An absent key reads as allowed, here and for super black.
    boolOrDefault(*this, g_strValueKeyNameAllowSuperWhite, true, value);
}

void CPreferenceDictGeneral::setAllowSuperWhite(bool value)
{
    setBool(g_strValueKeyNameAllowSuperWhite, value);
}

void CPreferenceDictGeneral::getAllowSuperBlack(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameAllowSuperBlack, true, value);
}

void CPreferenceDictGeneral::setAllowSuperBlack(bool value)
{
    setBool(g_strValueKeyNameAllowSuperBlack, value);
}
