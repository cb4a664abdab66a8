// The video output tab: output resolution, connector routing, pulldown, conversion, still mode, HDMI and
// component colour modes, 3D monitoring and the HDMI calibration ("primary_video_channel" and "video_output").
#pragma once

#include "PageObject.h"

#include "PreferenceDictOutputResolution.h"
#include "PreferenceDictVideoOutput.h"

// Each setter also talks to the driver, so calling one is more than a member write. The getters
// return the page's own copy and do not ask the driver.
class VideoOutputPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override;
    // Takes two sections of an imported file: the resolution comes from the second dictionary,
    // everything else from the first.
    void getDefaultValuesFromVideoDictionary(NSDictionary* video, NSDictionary* resolution);

    unsigned resolution() const { return m_resolution; }
    void setResolution(unsigned value);
    unsigned analogRouting() const { return m_analogRouting; }
    void setAnalogRouting(unsigned value);
    unsigned sdiRouting() const { return m_sdiRouting; }
    void setSdiRouting(unsigned value);
    unsigned hdmiRouting() const { return m_hdmiRouting; }
    void setHdmiRouting(unsigned value);
    unsigned pullDownSequence() const { return m_pullDownSequence; }
    void setPullDownSequence(unsigned value);
    unsigned convert() const { return m_convert; }
    void setConvert(unsigned value);
    unsigned stillMode() const { return m_stillMode; }
    void setStillMode(unsigned value);
    unsigned hdmiOutputMode() const { return m_hdmiOutputMode; }
    // Also sets hdmiCalibrationEnable once the mode is accepted: true for mode 2, false for the
    // others.
    void setHdmiOutputMode(unsigned value);
    unsigned componentOutputMode() const { return m_componentOutputMode; }
    void setComponentOutputMode(unsigned value);
    unsigned threeDimensionMonitoringMethod() const { return m_threeDimensionMonitoringMethod; }
    void setThreeDimensionMonitoringMethod(unsigned value);
    bool hdmiCalibrationEnable() const { return m_hdmiCalibrationEnable; }
    void setHdmiCalibrationEnable(bool value);

    const NSPropertyTable* propertyTable() const override;

private:
    // Common path of the three routing setters; key is the property reported as changed.
    void setRouting(unsigned analog, unsigned sdi, unsigned hdmi, const char* key);

    // The stored form of the settings; the two dictionaries are loaded and saved as a pair.
    CPreferenceDictOutputResolution m_videoResolutionDict;
    CPreferenceDictVideoOutput m_videoOutputDict;
    // One above the stored standard, with 0 kept for automatic.
    unsigned m_resolution = 0;
    // The three routings are sent together, so each setter relies on the other two members being
    // current.
    unsigned m_analogRouting = 0;
    unsigned m_sdiRouting = 0;
    unsigned m_hdmiRouting = 0;
    unsigned m_pullDownSequence = 0;
    unsigned m_convert = 0;
    unsigned m_stillMode = 0;
    unsigned m_hdmiOutputMode = 0;
    unsigned m_componentOutputMode = 0;
    unsigned m_threeDimensionMonitoringMethod = 0;
    bool m_hdmiCalibrationEnable = false;
};
