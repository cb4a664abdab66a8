// The captioning section: closed captions and AFD at capture and playback.
#pragma once

#include "PreferenceDict.h"

// Exposes seven independent flags as getter and setter pairs over the storage that CPreferenceDict
// provides. An unset flag reads false, a default that the getters supply in code and that need not
// be present in the settings file.
class CPreferenceDictCaptioning : public CPreferenceDict {
public:
    CPreferenceDictCaptioning();

    void getEnableAtCapture(bool& value);
    void setEnableAtCapture(bool value);
    void getEnableAtPlayback(bool& value);
    void setEnableAtPlayback(bool value);
    void getEnableSdiVanc(bool& value);
    void setEnableSdiVanc(bool value);
    void getEnableSdSdiLine21(bool& value);
    void setEnableSdSdiLine21(bool value);
    void getEnableSdAnalogLine21(bool& value);
    void setEnableSdAnalogLine21(bool value);
    void getEnableAFDAtCapture(bool& value);
    void setEnableAFDAtCapture(bool value);
    void getEnableAFDAtPlayback(bool& value);
    void setEnableAFDAtPlayback(bool value);
};
