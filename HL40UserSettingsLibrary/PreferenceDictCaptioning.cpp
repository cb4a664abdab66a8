// The captioning section's getters with their defaults, and its setters.
#include "PreferenceDictCaptioning.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Reads and writes seven on/off flags in the section whose name the constructor hands to the base
// class. Every getter goes through boolOrDefault, which passes on the stored flag when getBool
// succeeds and gives false otherwise, so an unset feature reads as off. Each setter hands its
// value to setBool under the key that the matching getter reads.
CPreferenceDictCaptioning::CPreferenceDictCaptioning() : CPreferenceDict(g_strSectionKeyNameCaptioning) {}

void CPreferenceDictCaptioning::getEnableAtCapture(bool& value)
{
    // The value is assigned on both paths, so the caller's variable needs no initial value.
    boolOrDefault(*this, g_strValueKeyNameEnableAtCapture, false, value);
}

void CPreferenceDictCaptioning::setEnableAtCapture(bool value)
{
    setBool(g_strValueKeyNameEnableAtCapture, value);
}

void CPreferenceDictCaptioning::getEnableAtPlayback(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableAtPlayback, false, value);
}

void CPreferenceDictCaptioning::setEnableAtPlayback(bool value)
{
    setBool(g_strValueKeyNameEnableAtPlayback, value);
}

void CPreferenceDictCaptioning::getEnableSdiVanc(bool& value)
{
    // No getter here looks at another key: this flag can read true while both capture and playback
    // read false.
    boolOrDefault(*this, g_strValueKeyNameEnableSdiVanc, false, value);
}

void CPreferenceDictCaptioning::setEnableSdiVanc(bool value)
{
    setBool(g_strValueKeyNameEnableSdiVanc, value);
}

void CPreferenceDictCaptioning::getEnableSdSdiLine21(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableSdSdiLine21, false, value);
}

void CPreferenceDictCaptioning::setEnableSdSdiLine21(bool value)
{
    setBool(g_strValueKeyNameEnableSdSdiLine21, value);
}

void CPreferenceDictCaptioning::getEnableSdAnalogLine21(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableSdAnalogLine21, false, value);
}

void CPreferenceDictCaptioning::setEnableSdAnalogLine21(bool value)
{
    setBool(g_strValueKeyNameEnableSdAnalogLine21, value);
}

void CPreferenceDictCaptioning::getEnableAFDAtCapture(bool& value)
{
    // AFD has keys of its own, so enabling captions at capture leaves this one unchanged.
    boolOrDefault(*this, g_strValueKeyNameEnableAFDAtCapture, false, value);
}

void CPreferenceDictCaptioning::setEnableAFDAtCapture(bool value)
{
    setBool(g_strValueKeyNameEnableAFDAtCapture, value);
}

void CPreferenceDictCaptioning::getEnableAFDAtPlayback(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableAFDAtPlayback, false, value);
}

void CPreferenceDictCaptioning::setEnableAFDAtPlayback(bool value)
{
    setBool(g_strValueKeyNameEnableAFDAtPlayback, value);
}
