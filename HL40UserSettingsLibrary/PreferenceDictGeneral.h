// The general section: analog black level and the super-white and super-black passes.
#pragma once

#include "PreferenceDict.h"

#include <QuarnheimDriver/HL40UserSettings.h>

class CPreferenceDictGeneral : public CPreferenceDict {
public:
    using VideoAnalogBlackLevelEnum = com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum;

    CPreferenceDictGeneral();

    void getBlackLevel(VideoAnalogBlackLevelEnum& value);
    void setBlackLevel(VideoAnalogBlackLevelEnum value);
    void getAllowSuperWhite(bool& value);
    void setAllowSuperWhite(bool value);
    void getAllowSuperBlack(bool& value);
    void setAllowSuperBlack(bool value);
};
