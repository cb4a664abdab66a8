// The WYSIWYG section: the chosen display mode and how the desktop image is shown.
#pragma once

#include "PreferenceDict.h"

class CPreferenceDictWysiwyg : public CPreferenceDict {
public:
    CPreferenceDictWysiwyg();

    void getVideoFormat(int& value);
    void setVideoFormat(int value);
    void getScaleToFit(bool& value);
    void setScaleToFit(bool value);
    void getAlphaOnly(bool& value);
    void setAlphaOnly(bool value);
};
