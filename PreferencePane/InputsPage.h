// The inputs tab: video and audio input sources, input scaling, pulldown removal offset, aspect-ratio conversion
// and Varicam ("video_input" and "audio_input"); SDI embedded audio needs the SDI video input.
#pragma once

#include "PageObject.h"

#include "PreferenceDictAudioInput.h"
#include "PreferenceDictVideoInput.h"

class InputsPage : public PageObject {
public:
    void getDefaultValues() override;
    bool setDefaultValues() override;
    void getDefaultValuesFromVideoDictionary(NSDictionary* video, NSDictionary* audio);

    unsigned videoSourceIndex() const { return m_videoSourceIndex; }
    void setVideoSourceIndex(unsigned value);
    unsigned audioSourceIndex() const { return m_audioSourceIndex; }
    void setAudioSourceIndex(unsigned value);
    bool scaleInput() const { return m_scaleInput; }
    void setScaleInput(bool value);
    unsigned resolution() const { return m_resolution; }
    void setResolution(unsigned value);
    unsigned pulldownRemovalStartOffset() const { return m_pulldownRemovalStartOffset; }
    void setPulldownRemovalStartOffset(unsigned value);
    unsigned aspectRatioConversionMethod() const { return m_aspectRatioConversionMethod; }
    void setAspectRatioConversionMethod(unsigned value);
    bool enableVaricam() const { return m_enableVaricam; }
    void setEnableVaricam(bool value);

    // The scaling rule by video source: which targets the menu offers, and the target corrected to one of them
    // (through setResolution, so it reaches the board only while scaling is on).
    bool offersStandardDefinitionTargets() const;
    bool offersHighDefinitionTargets() const;
    void correctTargetForSource();

    const NSPropertyTable* propertyTable() const override;

private:
    // Scaling on (the current target, corrected by the source) or off; false when the board refused it.
    bool switchScaling(bool on);
    bool sendTarget(unsigned target);
    // The target the source allows in place of `target`.
    unsigned targetForSource(unsigned target) const;
    void applyStored(unsigned video, unsigned scaling, unsigned offset, unsigned aspect, bool varicam, unsigned audio);

    CPreferenceDictVideoInput m_videoInputDict;
    CPreferenceDictAudioInput m_audioInputDict;
    unsigned m_videoSourceIndex = 0;
    unsigned m_audioSourceIndex = 0;
    bool m_scaleInput = false;
    unsigned m_resolution = 0;
    unsigned m_pulldownRemovalStartOffset = 0;
    unsigned m_aspectRatioConversionMethod = 0;
    bool m_enableVaricam = false;
};
