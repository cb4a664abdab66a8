// The video output section: connector routing, conversions, still mode, RGB outputs and 3D signalling.
#pragma once

#include "PreferenceDict.h"

#include <DriverHelpers/ControllerTypes.h>
#include <QuarnheimDriver/HL40UserSettings.h>

// Offers typed access to one settings section, using enum types from two driver headers. Each
// getter fills the caller's references and each setter takes plain values, with CPreferenceDict
// doing the storage underneath.
class CPreferenceDictVideoOutput : public CPreferenceDict {
public:
    using AspectRatioConversionMethodEnum = com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum;
    using PulldownSequenceEnum = com_velnor_kdt_DriverHelpers::PulldownSequenceEnum;
    using VideoOutputStillModeEnum = com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum;
    using VideoOutput3DMonitoringMethodEnum = com_velnor_kdt_HL40UserSettings::VideoOutput3DMonitoringMethodEnum;
    using VideoOutputRoutingEnum = com_velnor_kdt_HL40UserSettings::VideoOutputRoutingEnum;

    CPreferenceDictVideoOutput();

    // All three parameters share one enum type, so the compiler does not catch a swapped order:
    // analog, SDI, HDMI.
    void getRouting(VideoOutputRoutingEnum& analog, VideoOutputRoutingEnum& sdi, VideoOutputRoutingEnum& hdmi);
    void setRouting(VideoOutputRoutingEnum analog, VideoOutputRoutingEnum sdi, VideoOutputRoutingEnum hdmi);
    // The input section uses the same enum for a setting of its own; changing one does not affect
    // the other.
    void getAspectRatioConversionMethod(AspectRatioConversionMethodEnum& value);
    void setAspectRatioConversionMethod(AspectRatioConversionMethodEnum value);
    void getPulldownSequence(PulldownSequenceEnum& value);
    void setPulldownSequence(PulldownSequenceEnum value);
    // Reads 2 when nothing is stored.
    void getStillMode(VideoOutputStillModeEnum& value);
    void setStillMode(VideoOutputStillModeEnum value);
    // Takes unsigned where the component counterpart takes bool, so values other than 0 and 1 can
    // be stored and read back.
    void getForceHdmiOutputRgb(unsigned& value);
    void setForceHdmiOutputRgb(unsigned value);
    void getHdmiCalibrationEnable(bool& value);
    void setHdmiCalibrationEnable(bool value);
    void getForceComponentOutputRgb(bool& value);
    void setForceComponentOutputRgb(bool value);
    void get3dMonitoringMethod(VideoOutput3DMonitoringMethodEnum& value);
    void set3dMonitoringMethod(VideoOutput3DMonitoringMethodEnum value);
};
