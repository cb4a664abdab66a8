// The video_input section's getters with their defaults, and its setters.
#include "PreferenceDictVideoInput.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Translates the video input settings between typed values and the integers and flags of one
// section. Enums are cast to int when stored and cast back when read, and each getter names the
// default that applies when its key gives no usable value. The four proc-amp controls travel
// together in one call but are stored under four separate keys.
CPreferenceDictVideoInput::CPreferenceDictVideoInput() : CPreferenceDict(g_strSectionKeyNameVideoInput) {}

void CPreferenceDictVideoInput::getAnalogProcamp(int& hue, int& saturation, int& contrast, int& brightness)
{
    // Each control falls back on its own: if only a hue of 100 is stored, the call gives hue 100
    // and 32767 for the other three.
    int32OrDefault(*this, g_strValueKeyNameAnalogHue, 32767, hue);
    int32OrDefault(*this, g_strValueKeyNameAnalogSaturation, 32767, saturation);
    int32OrDefault(*this, g_strValueKeyNameAnalogContrast, 32767, contrast);
    int32OrDefault(*this, g_strValueKeyNameAnalogBrightness, 32767, brightness);
}

void CPreferenceDictVideoInput::setAnalogProcamp(int hue, int saturation, int contrast, int brightness)
{
    // All four keys are written on every call, so a caller changing one control must pass the
    // current values of the others, usually from getAnalogProcamp.
    setInt32(g_strValueKeyNameAnalogHue, int(hue));
    setInt32(g_strValueKeyNameAnalogSaturation, int(saturation));
    setInt32(g_strValueKeyNameAnalogContrast, int(contrast));
    setInt32(g_strValueKeyNameAnalogBrightness, int(brightness));
}

void CPreferenceDictVideoInput::getSource(VideoInputSourceEnum& value)
{
    int32OrDefault(*this, g_strValueKeyNameVideoInputSource, 0, value);
}

void CPreferenceDictVideoInput::setSource(VideoInputSourceEnum value)
{
    setInt32(g_strValueKeyNameVideoInputSource, int(value));
}

void CPreferenceDictVideoInput::getResolution(UserInputStandardEnum& value)
{
    // The genlock and primary output sections also have a key called resolution; this constant
    // together with this section selects the input's.
    int32OrDefault(*this, g_strValueKeyNameVideoInputResolution, 0, value);
}

void CPreferenceDictVideoInput::setResolution(UserInputStandardEnum value)
{
    setInt32(g_strValueKeyNameVideoInputResolution, int(value));
}

void CPreferenceDictVideoInput::getPulldownRemovalStartOffset(int& value)
{
    int32OrDefault(*this, g_strValueKeyNamePulldownRemovalStartOffset, 0, value);
}

void CPreferenceDictVideoInput::setPulldownRemovalStartOffset(int value)
{
    setInt32(g_strValueKeyNamePulldownRemovalStartOffset, value);
}

void CPreferenceDictVideoInput::getAspectRatioConversionMethod(AspectRatioConversionMethodEnum& value)
{
    // Separate from the output's conversion method, which uses the same enum type under another
    // key.
    int32OrDefault(*this, g_strValueKeyNameVideoInputAspectRatioConversionMethod, 0, value);
}

void CPreferenceDictVideoInput::setAspectRatioConversionMethod(AspectRatioConversionMethodEnum value)
{
    setInt32(g_strValueKeyNameVideoInputAspectRatioConversionMethod, int(value));
}

void CPreferenceDictVideoInput::getEnableVaricam(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameEnableVaricam, false, value);
}

void CPreferenceDictVideoInput::setEnableVaricam(bool value)
{
    setBool(g_strValueKeyNameEnableVaricam, value);
}
