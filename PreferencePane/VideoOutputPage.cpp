/*
 * Carries the video output settings between the bound controls, the driver and two preference
 * dictionaries. A setter hands sendSetting() the value for the driver together with a lambda that
 * updates the member and the dictionary. Loading and importing go through the same setters, so
 * they push the values to the driver as well. The connector routings share one driver setting, and
 * the HDMI mode also decides the calibration flag.
 */
#include "VideoOutputPage.h"

#include "PageProperty.h"
#include "PreferenceKeys.h"

using namespace com_velnor_kdt_DriverHelpers;
using namespace com_velnor_kdt_HL40UserSettings;

namespace {

// Driver selectors of this page's settings. They are part of the call to the driver, so a number
// can change only together with the driver.
enum Selector : uint32_t {
    kRouting = 7,
    kStillMode = 8,
    kAutomaticResolution = 10,
    kFixedResolution = 11,
    kConvert = 12,
    kPulldown = 13,
    kHdmiRgb = 16,
    kComponentRgb = 17,
    k3dMonitoring = 18,
    kHdmiCalibration = 46,
};

constexpr unsigned kHdmiModeCalibrated = 2;

}  // namespace

// Takes 0 for automatic and n for the fixed standard n - 1, so 4 sends 3 and stores standard 3.
// getDefaultValues() applies the reverse shift.
void VideoOutputPage::setResolution(unsigned value)
{
    if (value == 0) {
        // Automatic has a selector of its own without a value, so this branch announces the change
        // and saves by itself instead of going through sendSetting(). A refused send returns
        // before the member or the dictionary is touched.
        if (sendNothingForSetting(kAutomaticResolution) != 0) {
            NSLog("Error while sending preference setting %d to the driver.", int(kAutomaticResolution));
            return;
        }
        changeProperty("resolution", [&] { m_resolution = 0; });
        m_videoResolutionDict.SetAutomateResolution(true);
        setDefaultValues();
        return;
    }
    sendSetting(kFixedResolution, {value - 1}, "resolution", [&] {
        m_resolution = value;
        // Clearing the automatic flag matters: with it set, the next load would ignore the fixed
        // standard.
        m_videoResolutionDict.SetAutomateResolution(false);
        m_videoResolutionDict.SetResolution(UserOutputStandardEnum(value - 1));
    });
}

void VideoOutputPage::setRouting(unsigned analog, unsigned sdi, unsigned hdmi, const char* key)
{
    // The driver takes all three routings in one call, so a change to one connector has to send
    // the current values of the other two. key names only the property that the caller changed.
    sendSetting(kRouting, {analog, sdi, hdmi}, key, [&] {
        m_analogRouting = analog;
        m_sdiRouting = sdi;
        m_hdmiRouting = hdmi;
        m_videoOutputDict.setRouting(VideoOutputRoutingEnum(analog), VideoOutputRoutingEnum(sdi),
                                     VideoOutputRoutingEnum(hdmi));
    });
}

void VideoOutputPage::setAnalogRouting(unsigned value) { setRouting(value, m_sdiRouting, m_hdmiRouting, "analogRouting"); }
void VideoOutputPage::setSdiRouting(unsigned value) { setRouting(m_analogRouting, value, m_hdmiRouting, "sdiRouting"); }
void VideoOutputPage::setHdmiRouting(unsigned value) { setRouting(m_analogRouting, m_sdiRouting, value, "hdmiRouting"); }

void VideoOutputPage::setPullDownSequence(unsigned value)
{
    sendSetting(kPulldown, {value}, "pullDownSequence", [&] {
        m_pullDownSequence = value;
        m_videoOutputDict.setPulldownSequence(PulldownSequenceEnum(value));
    });
}

void VideoOutputPage::setConvert(unsigned value)
{
    sendSetting(kConvert, {value}, "convert", [&] {
        m_convert = value;
        m_videoOutputDict.setAspectRatioConversionMethod(AspectRatioConversionMethodEnum(value));
    });
}

void VideoOutputPage::setStillMode(unsigned value)
{
    sendSetting(kStillMode, {value}, "stillMode", [&] {
        m_stillMode = value;
        m_videoOutputDict.setStillMode(VideoOutputStillModeEnum(value));
    });
}

void VideoOutputPage::setHdmiOutputMode(unsigned value)
{
    // The driver gets just RGB on or off, while the dictionary keeps the full mode so that 1 and 2
    // stay distinct on reload. Mode 0 sends 0, mode 1 sends 1, and mode 2 sends 1 followed by
    // calibration on.
    const bool accepted = sendSetting(kHdmiRgb, {value != 0 ? 1 : 0}, "hdmiOutputMode", [&] {
        m_hdmiOutputMode = value;
        m_videoOutputDict.setForceHdmiOutputRgb(value);
    });
    // After a refused mode the calibration flag stays as it was, matching the mode still in force.
    if (accepted)
        setHdmiCalibrationEnable(value == kHdmiModeCalibrated);
}

void VideoOutputPage::setHdmiCalibrationEnable(bool value)
{
    sendSetting(kHdmiCalibration, {value}, "hdmiCalibrationEnable", [&] {
        m_hdmiCalibrationEnable = value;
        m_videoOutputDict.setHdmiCalibrationEnable(value);
    });
}

void VideoOutputPage::setComponentOutputMode(unsigned value)
{
    sendSetting(kComponentRgb, {value}, "componentOutputMode", [&] {
        m_componentOutputMode = value;
        // Stored as a boolean, so a reload gives back 0 or 1.
        m_videoOutputDict.setForceComponentOutputRgb(value != 0);
    });
}

void VideoOutputPage::setThreeDimensionMonitoringMethod(unsigned value)
{
    sendSetting(k3dMonitoring, {value}, "threeDimensionMonitoringMethod", [&] {
        m_threeDimensionMonitoringMethod = value;
        m_videoOutputDict.set3dMonitoringMethod(VideoOutput3DMonitoringMethodEnum(value));
    });
}

void VideoOutputPage::getDefaultValues()
{
    loadSections({&m_videoResolutionDict, &m_videoOutputDict});
    bool automatic = true;
    m_videoResolutionDict.GetAutomateResolution(automatic);
    UserOutputStandardEnum fixed = kUserOutputStandardProgressiveSD;
    m_videoResolutionDict.GetResolution(fixed);
    // The section is read whole first: every setter below saves it again.
    VideoOutputRoutingEnum analog, sdi, hdmi;
    m_videoOutputDict.getRouting(analog, sdi, hdmi);
    PulldownSequenceEnum pulldown;
    m_videoOutputDict.getPulldownSequence(pulldown);
    AspectRatioConversionMethodEnum convert;
    m_videoOutputDict.getAspectRatioConversionMethod(convert);
    VideoOutputStillModeEnum still;
    m_videoOutputDict.getStillMode(still);
    unsigned hdmiMode = 0;
    m_videoOutputDict.getForceHdmiOutputRgb(hdmiMode);
    bool component = false;
    m_videoOutputDict.getForceComponentOutputRgb(component);
    VideoOutput3DMonitoringMethodEnum monitoring;
    m_videoOutputDict.get3dMonitoringMethod(monitoring);

    setResolution(automatic ? 0 : unsigned(fixed) + 1);
    // Each routing setter sends all three members. On a new page with stored routings 1, 2 and 3,
    // the driver receives (1, 0, 0), (1, 2, 0) and (1, 2, 3) if each is accepted, so only the last
    // call is complete.
    setAnalogRouting(analog);
    setSdiRouting(sdi);
    setHdmiRouting(hdmi);
    setPullDownSequence(pulldown);
    setConvert(convert);
    setStillMode(still);
    // The calibration flag is not read from the section: this setter derives it from the mode.
    setHdmiOutputMode(hdmiMode);
    setComponentOutputMode(component ? 1 : 0);
    setThreeDimensionMonitoringMethod(monitoring);
}

bool VideoOutputPage::setDefaultValues()
{
    return saveSections({&m_videoResolutionDict, &m_videoOutputDict},
                        "Error while saving the Video Output preferences to the hard disk.");
}

void VideoOutputPage::getDefaultValuesFromVideoDictionary(NSDictionary* video, NSDictionary* resolution)
{
    // The file stores the standard without the shift: 3 becomes resolution 4. The automatic flag
    // wins over a stored standard.
    setResolution(boolIn(resolution, g_strValueKeyNameAutomatic)
                      ? 0
                      : unsigned(integerIn(resolution, g_strValueKeyNameResolution) + 1));
    setAnalogRouting(unsigned(integerIn(video, g_strValueKeyNameAnalogRouting)));
    setSdiRouting(unsigned(integerIn(video, g_strValueKeyNameSdiRouting)));
    setHdmiRouting(unsigned(integerIn(video, g_strValueKeyNameHdmiRouting)));
    setPullDownSequence(unsigned(integerIn(video, g_strValueKeyNamePulldownSequence)));
    setConvert(unsigned(integerIn(video, g_strValueKeyNameVideoOutputAspectRatioConversionMethod)));
    setStillMode(unsigned(integerIn(video, g_strValueKeyNameStillMode)));
    setHdmiOutputMode(unsigned(integerIn(video, g_strValueKeyNameForceHdmiOutputRgb)));
    setComponentOutputMode(unsigned(integerIn(video, g_strValueKeyNameForceComponentOutputRgb)));
    setThreeDimensionMonitoringMethod(unsigned(integerIn(video, g_strValueKeyName3dMonitoringMethod)));
}

const NSPropertyTable* VideoOutputPage::propertyTable() const
{
    using P = VideoOutputPage;
    // Built once and shared by every page of this class, from accessor pointers and not from
    // values. The qualified call below starts with the base class's entries without calling this
    // override again.
    static const NSPropertyTable table = [this] {
        NSPropertyTable t(PageObject::propertyTable());
        PageProperty::add(t, "resolution", &P::resolution, &P::setResolution);
        PageProperty::add(t, "analogRouting", &P::analogRouting, &P::setAnalogRouting);
        PageProperty::add(t, "sdiRouting", &P::sdiRouting, &P::setSdiRouting);
        PageProperty::add(t, "hdmiRouting", &P::hdmiRouting, &P::setHdmiRouting);
        PageProperty::add(t, "pullDownSequence", &P::pullDownSequence, &P::setPullDownSequence);
        PageProperty::add(t, "convert", &P::convert, &P::setConvert);
        PageProperty::add(t, "stillMode", &P::stillMode, &P::setStillMode);
        PageProperty::add(t, "hdmiOutputMode", &P::hdmiOutputMode, &P::setHdmiOutputMode);
        PageProperty::add(t, "componentOutputMode", &P::componentOutputMode, &P::setComponentOutputMode);
        PageProperty::add(t, "threeDimensionMonitoringMethod", &P::threeDimensionMonitoringMethod,
                          &P::setThreeDimensionMonitoringMethod);
        PageProperty::add(t, "hdmiCalibrationEnable", &P::hdmiCalibrationEnable, &P::setHdmiCalibrationEnable);
        return t;
    }();
    return &table;
}
