// The video_output section's getters with their defaults, and its setters.
#include "PreferenceDictVideoOutput.h"

#include "PreferenceKeys.h"
#include "SectionValues.h"

// Translates the video output settings between typed values and the integers and flags of one
// section. Getters take the stored value or a default written at the call, and setters cast enums
// to int before handing them to the base class. The three connector routings are read and written
// as a group, yet each has its own key and its own fallback.
CPreferenceDictVideoOutput::CPreferenceDictVideoOutput() : CPreferenceDict(g_strSectionKeyNameVideoOutput) {}

void CPreferenceDictVideoOutput::getRouting(VideoOutputRoutingEnum& analog, VideoOutputRoutingEnum& sdi,
                                            VideoOutputRoutingEnum& hdmi)
{
    // These keys route video. The similarly named constants with a trailing digit, such as
    // g_strValueKeyNameAnalogRouting1, belong to audio pairs in another section.
    int32OrDefault(*this, g_strValueKeyNameAnalogRouting, 0, analog);
    int32OrDefault(*this, g_strValueKeyNameSdiRouting, 0, sdi);
    int32OrDefault(*this, g_strValueKeyNameHdmiRouting, 0, hdmi);
}

void CPreferenceDictVideoOutput::setRouting(VideoOutputRoutingEnum analog, VideoOutputRoutingEnum sdi,
                                            VideoOutputRoutingEnum hdmi)
{
    // Writes all three connectors, so changing one means passing back the current routing of the
    // other two.
    setInt32(g_strValueKeyNameAnalogRouting, int(analog));
    setInt32(g_strValueKeyNameSdiRouting, int(sdi));
    setInt32(g_strValueKeyNameHdmiRouting, int(hdmi));
}

void CPreferenceDictVideoOutput::getAspectRatioConversionMethod(AspectRatioConversionMethodEnum& value)
{
    int32OrDefault(*this, g_strValueKeyNameVideoOutputAspectRatioConversionMethod, 0, value);
}

void CPreferenceDictVideoOutput::setAspectRatioConversionMethod(AspectRatioConversionMethodEnum value)
{
    setInt32(g_strValueKeyNameVideoOutputAspectRatioConversionMethod, int(value));
}

void CPreferenceDictVideoOutput::getPulldownSequence(PulldownSequenceEnum& value)
{
    int32OrDefault(*this, g_strValueKeyNamePulldownSequence, 0, value);
}

void CPreferenceDictVideoOutput::setPulldownSequence(PulldownSequenceEnum value)
{
    setInt32(g_strValueKeyNamePulldownSequence, int(value));
}

void CPreferenceDictVideoOutput::getStillMode(VideoOutputStillModeEnum& value)
{
    // The one enum in this section whose default is not 0: an absent key reads as enumerator value
    // 2.
    int32OrDefault(*this, g_strValueKeyNameStillMode, 2, value);
}

void CPreferenceDictVideoOutput::setStillMode(VideoOutputStillModeEnum value)
{
    setInt32(g_strValueKeyNameStillMode, int(value));
}

void CPreferenceDictVideoOutput::getForceHdmiOutputRgb(unsigned& value)
{
    // This RGB setting is an unsigned number, while the component one below is a plain flag; the
    // fallback 0 is converted to unsigned like a stored value.
    int32OrDefault(*this, g_strValueKeyNameForceHdmiOutputRgb, 0, value);
}

void CPreferenceDictVideoOutput::setForceHdmiOutputRgb(unsigned value)
{
    // Large values change sign on the way in and change back when read: 4294967295 is passed on as
    // -1, and the getter's cast turns -1 into 4294967295 again.
    setInt32(g_strValueKeyNameForceHdmiOutputRgb, int(value));
}

void CPreferenceDictVideoOutput::getHdmiCalibrationEnable(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameHdmiCalibrationEnable, false, value);
}

void CPreferenceDictVideoOutput::setHdmiCalibrationEnable(bool value)
{
    setBool(g_strValueKeyNameHdmiCalibrationEnable, value);
}

void CPreferenceDictVideoOutput::getForceComponentOutputRgb(bool& value)
{
    boolOrDefault(*this, g_strValueKeyNameForceComponentOutputRgb, false, value);
}

void CPreferenceDictVideoOutput::setForceComponentOutputRgb(bool value)
{
    setBool(g_strValueKeyNameForceComponentOutputRgb, value);
}

void CPreferenceDictVideoOutput::get3dMonitoringMethod(VideoOutput3DMonitoringMethodEnum& value)
{
    int32OrDefault(*this, g_strValueKeyName3dMonitoringMethod, 0, value);
}

void CPreferenceDictVideoOutput::set3dMonitoringMethod(VideoOutput3DMonitoringMethodEnum value)
{
    setInt32(g_strValueKeyName3dMonitoringMethod, int(value));
}
