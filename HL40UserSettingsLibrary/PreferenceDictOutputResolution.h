// The primary output channel's section: fixed resolution and whether it follows the material.
#pragma once

#include "PreferenceDict.h"

#include <QuarnheimDriver/HL40UserSettings.h>

class CPreferenceDictOutputResolution : public CPreferenceDict {
public:
    using UserOutputStandardEnum = com_velnor_kdt_HL40UserSettings::UserOutputStandardEnum;

    CPreferenceDictOutputResolution();

    void GetResolution(UserOutputStandardEnum& value);
    void SetResolution(UserOutputStandardEnum value);
    void GetAutomateResolution(bool& value);
    void SetAutomateResolution(bool value);
};
