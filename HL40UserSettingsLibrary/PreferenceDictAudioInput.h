// The audio input section: the capture source.
#pragma once

#include "PreferenceDict.h"

#include <QuarnheimDriver/HL40UserSettings.h>

class CPreferenceDictAudioInput : public CPreferenceDict {
public:
    using AudioSourceEnum = com_velnor_kdt_HL40UserSettings::AudioSourceEnum;

    CPreferenceDictAudioInput();

    // Fills value through the reference, with 2 as the default source; setSource stores the enum
    // as its integer.
    void getSource(AudioSourceEnum& value);
    void setSource(AudioSourceEnum value);
};
