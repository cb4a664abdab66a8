// The audio_input section's getters with their defaults, and its setters.
#include "PreferenceDictAudioInput.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

CPreferenceDictAudioInput::CPreferenceDictAudioInput() : CPreferenceDict(g_strSectionKeyNameAudioInput) {}

void CPreferenceDictAudioInput::getSource(AudioSourceEnum& value)
{
    int32OrDefault(*this, g_strValueKeyNameAudioInputSource, 2, value);
}

void CPreferenceDictAudioInput::setSource(AudioSourceEnum value)
{
    setInt32(g_strValueKeyNameAudioInputSource, int(value));
}
