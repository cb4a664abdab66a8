// The primary_video_channel section's getters with their defaults, and its setters.
#include "PreferenceDictOutputResolution.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Holds two independent settings of the primary output channel, a fixed resolution and an
// automatic flag, each with its own default.
CPreferenceDictOutputResolution::CPreferenceDictOutputResolution()
    : CPreferenceDict(g_strSectionKeyNameOutputResolution)
{
}

void CPreferenceDictOutputResolution::GetResolution(UserOutputStandardEnum& value)
{
    // Reading the resolution does not consult the automatic flag; a caller that needs the
    // effective mode has to read both.
    int32OrDefault(*this, g_strValueKeyNameResolution, 0, value);
}

void CPreferenceDictOutputResolution::SetResolution(UserOutputStandardEnum value)
{
    setInt32(g_strValueKeyNameResolution, int(value));
}

void CPreferenceDictOutputResolution::GetAutomateResolution(bool& value)
{
    // True unless stored otherwise.
    boolOrDefault(*this, g_strValueKeyNameAutomatic, true, value);
}

void CPreferenceDictOutputResolution::SetAutomateResolution(bool value)
{
    setBool(g_strValueKeyNameAutomatic, value);
}
