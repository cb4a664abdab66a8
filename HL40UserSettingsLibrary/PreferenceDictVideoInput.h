// The video input section: source, scaling, pulldown removal, aspect ratio, Varicam and analog proc-amp.
#pragma once

#include "PreferenceDict.h"

#include <DriverHelpers/ControllerTypes.h>
#include <QuarnheimDriver/HL40UserSettings.h>

// Offers typed getters and setters for one settings section, with enum types taken from the driver
// headers so that callers and driver share the same numbering. Values come back through reference
// parameters, and the storage itself belongs to CPreferenceDict.
class CPreferenceDictVideoInput : public CPreferenceDict {
public:
    using AspectRatioConversionMethodEnum = com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum;
    using UserInputStandardEnum = com_velnor_kdt_HL40UserSettings::UserInputStandardEnum;
    using VideoInputSourceEnum = com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum;

    CPreferenceDictVideoInput();

    // The four int references have the same type, so swapped arguments still compile; the order is
    // hue, saturation, contrast, brightness.
    void getAnalogProcamp(int& hue, int& saturation, int& contrast, int& brightness);
    void setAnalogProcamp(int hue, int saturation, int contrast, int brightness);
    void getSource(VideoInputSourceEnum& value);
    void setSource(VideoInputSourceEnum value);
    void getResolution(UserInputStandardEnum& value);
    void setResolution(UserInputStandardEnum value);
    // A plain integer that is passed through without a range check and defaults to 0.
    void getPulldownRemovalStartOffset(int& value);
    void setPulldownRemovalStartOffset(int value);
    void getAspectRatioConversionMethod(AspectRatioConversionMethodEnum& value);
    void setAspectRatioConversionMethod(AspectRatioConversionMethodEnum value);
    void getEnableVaricam(bool& value);
    void setEnableVaricam(bool value);
};
