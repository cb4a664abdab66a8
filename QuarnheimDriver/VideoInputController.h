// The video input controller: the capture modes, the standard the input carries for each, the input path's
// programming for it, the input connector, clipping and analog proc amp, and the state capture and audio share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/VideoInputControllerInterface.h>

#include "Dravo.h"
#include <QuarnheimDriver/HL40UserSettings.h>

namespace com_velnor_kdt_Quarnheim {

class AnalogVideoInput;
class Genlock;
class HDMIVideoInput;
class SDIVideoIO;

// Every caller runs on the board's work loop, so nothing here locks. The signal paths are handed over at init and
// may be absent (null): the controller then keeps what was asked and programs the FPGA side alone.
class VideoInputController : public com_velnor_kdt_DriverHelpers::VideoInputControllerInterface {
public:
    static constexpr int kNumberOfModes = 30;
    static constexpr int kUserInputStandardCount = 5;
    static constexpr int kVideoInputSourceCount = 5;
    static constexpr uint16_t kDefaultProcamp = 0x7FFF;

    using VideoStandardEnum = com_velnor_kdt_DriverHelpers::VideoStandardEnum;

    VideoInputController();
    ~VideoInputController() override = default;
    VideoInputController(const VideoInputController&) = delete;
    VideoInputController& operator=(const VideoInputController&) = delete;

    void init(Dravo* dravo, AnalogVideoInput* analogInput, SDIVideoIO* sdi, HDMIVideoInput* hdmiInput,
              Genlock* genlock);

    // VideoInputControllerInterface.
    int getNumberOfModes() const override { return kNumberOfModes; }
    IOReturn getModeDescriptor(int index, com_velnor_kdt_DriverHelpers::VideoMode* mode) const override;
    IOReturn setVideoMode(int index) override;
    IOReturn getVideoInputStandard(VideoStandardEnum* standard) const override;
    void enableInputs() override;
    void disableInputs() override;
    uint8_t getPulldownRemovalStartOffset() const override { return m_pulldownRemovalStartOffset; }
    bool dropThisFrame() const override;
    bool isVaricamFlagValid() const override { return m_varicam; }
    void setFirstAudioTimeStamp(uint32_t timeStamp) override { m_firstAudioTimeStamp = timeStamp; }
    uint32_t getFirstAudioTimeStamp() const override { return m_firstAudioTimeStamp; }
    void setVideoCaptureStatus(bool running) override { m_captureStatus = running; }
    bool getVideoCaptureStatus() const override { return m_captureStatus; }
    bool isInputGenlocked() const override;
    com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum getAspectRatioConversionMethod() const override
    {
        return m_aspectRatioConversionMethod;
    }
    void setHue(uint16_t value) override;
    uint16_t getHue() const override { return m_hue; }
    uint16_t getDefaultHue() const override { return kDefaultProcamp; }
    void setSaturation(uint16_t value) override;
    uint16_t getSaturation() const override { return m_saturation; }
    uint16_t getDefaultSaturation() const override { return kDefaultProcamp; }
    void setBrightness(uint16_t value) override;
    uint16_t getBrightness() const override { return m_brightness; }
    uint16_t getDefaultBrightness() const override { return kDefaultProcamp; }
    void setContrast(uint16_t value) override;
    uint16_t getContrast() const override { return m_contrast; }
    uint16_t getDefaultContrast() const override { return kDefaultProcamp; }

    // Options of the user-settings service; a stored value is used when next needed. Values beyond their tables
    // are refused with a log line.
    void useExternalGenlock(bool useExternal) { m_useExternalGenlock = useExternal; }
    void setVideoInputResolution(com_velnor_kdt_HL40UserSettings::UserInputStandardEnum standard);
    // 0 to 9, the place in the 3:2 cadence.
    void setPulldownRemovalStartOffset(uint8_t offset);
    void setAspectRatioConversionMethod(com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum method);
    void setEnableCaptioning(bool enable) { m_captioningAtCapture = enable; }
    void setEnableAFD(bool enable) { m_afdAtCapture = enable; }
    void setEnableVaricam(bool enable) { m_varicam = enable; }
    void allowSuperBlack(bool allow);
    void allowSuperWhite(bool allow);
    void setBlackLevel(com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum blackLevel);
    // The black level reaches only the analog input's decoder.
    bool hasAnalogInputPath() const { return m_analogInput != nullptr; }
    void setVideoInputSource(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source);

    static const com_velnor_kdt_DriverHelpers::VideoMode g_aoVideoMode[kNumberOfModes];
    static const uint32_t g_inputStandard[kUserInputStandardCount]
                                         [com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
    static const uint8_t g_isSourceSupportedByResoluton[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards + 2]
                                                       [kVideoInputSourceCount];
    static const uint8_t g_VWDMACTRL2_std[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];

private:
    bool isAnalogSource(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source) const;
    // NTSC or PAL by the frame rate family of `standard`, when the analog `source` cannot carry it.
    VideoStandardEnum standardCarriedBy(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source,
                                        VideoStandardEnum standard) const;
    void setCaptureResolution(VideoStandardEnum standard);
    void programWriteEngine(VideoStandardEnum standard);
    void enableInputSource(com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum source);
    void followInputWithGenlock();
    // Hands a setting to the analog input path when there is one.
    template <class Value>
    void toAnalogInput(void (AnalogVideoInput::*setting)(Value), Value value);
    void writeClipRegister();

    Dravo* m_dravo;
    Genlock* m_genlock;
    AnalogVideoInput* m_analogInput;
    SDIVideoIO* m_sdi;
    HDMIVideoInput* m_hdmiInput;
    bool m_inputsEnabled;
    bool m_useExternalGenlock;
    bool m_allowSuperBlack;
    bool m_allowSuperWhite;
    com_velnor_kdt_HL40UserSettings::UserInputStandardEnum m_userInputStandard;
    com_velnor_kdt_HL40UserSettings::VideoInputSourceEnum m_videoInputSource;
    VideoStandardEnum m_inputStandard;
    com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum m_blackLevel;
    uint8_t m_pulldownRemovalStartOffset;
    com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum m_aspectRatioConversionMethod;
    bool m_captioningAtCapture;
    bool m_afdAtCapture;
    bool m_varicam;
    bool m_captureStatus;
    uint32_t m_firstAudioTimeStamp;
    uint16_t m_hue;
    uint16_t m_saturation;
    uint16_t m_brightness;
    uint16_t m_contrast;
};

}  // namespace com_velnor_kdt_Quarnheim
