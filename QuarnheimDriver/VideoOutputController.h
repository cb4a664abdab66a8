// The video output controller: the main and secondary output modes chosen from the playback picture and the
// user's output settings, the read engines' standards, and each output connector's programming.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/VideoOutputControllerInterface.h>

#include "Dravo.h"
#include <QuarnheimDriver/HL40UserSettings.h>
#include "HdmiCalibrationTargets.h"

namespace com_velnor_kdt_Quarnheim {

class AnalogVideoOutput;
class AudioOutputController;
class Genlock;
class HDMIOutput;
class SDIVideoIO;

// The 3D structure the HDMI transmitter signals (8 side-by-side, 6 top-and-bottom; others mean none).
enum HDMI3DVideoFormatEnum : uint32_t {
    kHDMI3DVideoFormatTopAndBottom = 6,
    kHDMI3DVideoFormatSideBySide = 8,
    kHDMI3DVideoFormatNone = 16,
};

// Every caller runs on the board's work loop, so nothing here locks. The signal paths are handed over at init and
// may be absent (null): the controller then keeps what was asked, programs the FPGA side of each connector all the
// same, and hands a path its settings when it is there at init.
class VideoOutputController : public com_velnor_kdt_DriverHelpers::VideoOutputControllerInterface,
                              public HdmiOutputCalibrationTarget {
public:
    static constexpr int kBufferVideoModeCount = 62;
    static constexpr int kSecondaryVideoModeCount = 6;
    static constexpr int kUserOutputStandardCount = 4;
    static constexpr int kAnalogCrtcColumns = 9;
    static constexpr int kSinTableSize = 1028;

    using VideoMode = com_velnor_kdt_DriverHelpers::VideoMode;
    using VideoStandardEnum = com_velnor_kdt_DriverHelpers::VideoStandardEnum;
    using RoutingEnum = com_velnor_kdt_HL40UserSettings::VideoOutputRoutingEnum;
    using BlackLevelEnum = com_velnor_kdt_HL40UserSettings::VideoAnalogBlackLevelEnum;

    VideoOutputController();
    ~VideoOutputController() override = default;
    VideoOutputController(const VideoOutputController&) = delete;
    VideoOutputController& operator=(const VideoOutputController&) = delete;

    void init(Dravo* dravo, AnalogVideoOutput* analogOutput, SDIVideoIO* sdi, HDMIOutput* hdmiOutput,
              Genlock* genlock, AudioOutputController* audioOutput);

    // VideoOutputControllerInterface.
    const VideoOutputInformation* getVideoOutputInfo() const override { return &m_outputInformation; }
    int getBufferVideoModeCount() const override { return kBufferVideoModeCount; }
    bool setPreviewVideoMode(VideoMode mode) override;
    VideoMode getBufferVideoModeInfo(int index) const override;
    void setBufferVideoMode(int index) override;
    VideoMode getBufferVideoMode() const override;
    VideoMode getMainVideoMode() const override;
    VideoMode getSecondaryVideoMode() const override;
    void registerStartOfVideoCallBack(void (*callback)(void*), void* context) override;
    void startOfVideo() override;
    bool enableOutputs(bool enable) override;
    int getNumberOfPreparedBuffers() override { return m_numberOfPreparedBuffers; }
    void setNumberOfPreparedBuffers(int count) override { m_numberOfPreparedBuffers = count; }

    // Options of the user-settings service; unless said otherwise they take effect at the next mode selection.
    void AutomatePrimaryOutputChannelResolution() { m_automatePrimaryOutputResolution = true; }
    // A standard beyond the table is refused with a log line.
    void setPrimaryOutputChannelResolution(com_velnor_kdt_HL40UserSettings::UserOutputStandardEnum standard);
    void setStillMode(com_velnor_kdt_DriverHelpers::VideoOutputStillModeEnum mode);
    void setAspectRatio16_9to4_3Conversion(com_velnor_kdt_DriverHelpers::AspectRatioConversionMethodEnum method);
    void setPulldownSequence(com_velnor_kdt_DriverHelpers::PulldownSequenceEnum sequence);
    void setGenlockVideoStandard(VideoStandardEnum standard) { m_genlockVideoStandard = standard; }
    void useExternalGenlock(bool useExternal);
    void setVideoOutputRouting(RoutingEnum analog, RoutingEnum sdi, RoutingEnum hdmi);
    void setSdIsProgressive(bool progressive) { m_sdIsProgressive = progressive; }
    bool isSdProgressive() const { return m_pathActive || m_sdIsProgressive; }
    bool getAllowSuperWhite() const { return m_allowSuperWhite; }
    bool getAllowSuperBlack() const { return m_allowSuperBlack; }
    bool getForceHdmiOutputRgb() const override { return m_forceHdmiOutputRgb; }
    bool shouldAnalogOutputBeBlanked() const { return !m_pathActive; }
    bool shouldSdiOutputBeBlanked() const { return !m_pathActive; }
    bool shouldHdmiOutputBeBlanked() const { return !m_pathActive; }
    // The analog black level and component RGB reach only the video encoder of the analog output.
    bool hasAnalogOutputPath() const { return m_analogOutput != nullptr; }
    // The on-board codec takes the outputs over and gives them back.
    void overridePath();
    void resumePath();
    void setIsCalibrating(bool calibrating) override;

    // Connector programming.
    void updateAllVideoOutput();
    void updateHDMIVideoOutput(RoutingEnum routing);
    void updateSDIVideoOutput(RoutingEnum routing);
    void updateAnalogVideoOutput(RoutingEnum routing, BlackLevelEnum blackLevel, bool componentRgb);
    void initSDIVideoOuput(RoutingEnum routing);
    void updateClosedCaptioning();
    void setEnableCaptioning(bool enable);
    void setEnableSdiVanc(bool enable);
    void setEnableSdSdiLine21(bool enable);
    void setEnableSdAnalogLine21(bool enable);
    void setEnableAFD(bool enable);
    void allowSuperBlack(bool allow);
    void allowSuperWhite(bool allow);
    void setClipRegister(bool allowWhite, bool allowBlack);
    void forceHdmiOutputRgb(bool force);
    void forceComponentOutputRgb(bool force);
    void setVideoOutputBlackLevel(BlackLevelEnum blackLevel);
    void enable3dDisplay(bool enable, HDMI3DVideoFormatEnum format);
    // Hue in hundredths of a degree; the others on a scale where 5000 is neutral.
    void setHdmiOutputProcamp(int hue, int chroma, int contrast, int brightness) override;

    static const VideoMode g_bufferVideoModeArray[kBufferVideoModeCount];
    static const VideoMode g_mainVideoModeArray[kBufferVideoModeCount];
    static const VideoMode g_secondaryVideoModeArray[kSecondaryVideoModeCount];
    static const uint32_t g_primaryOutputResolution[kUserOutputStandardCount]
                                                   [com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards];
    static const uint32_t g_readDMAvideoStandardLookup[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards + 1];
    static const uint32_t g_analogVideoOutputCrtcTable[com_velnor_kdt_DriverHelpers::kNumberOfVideoStandards]
                                                      [kAnalogCrtcColumns];
    static const int32_t g_sinLUT[kSinTableSize];

private:
    bool setVideoMode(int mainIndex);
    bool selectMainMode(int index);
    bool selectSecondaryMode();
    void programReadEngine(DravoRegisterEnum control, DravoRegisterEnum control2, VideoStandardEnum standard);
    void runGenlockStep();
    // Stores value unless it lies beyond last, which is refused with a log line naming the option.
    static void storeOption(uint32_t* option, uint32_t value, uint32_t last, const char* name);
    int mainIndexForBuffer(int bufferIndex) const;
    // The standard a connector routed so shows: kVideoStandardNone when that picture is off.
    VideoStandardEnum connectorStandard(RoutingEnum routing) const;
    VideoStandardEnum standardOfRow(int index, const VideoMode* table) const;
    void programHdmiTiming(VideoStandardEnum standard);
    void programAnalogTiming(VideoStandardEnum standard);
    void show3dOnHdmi(bool enable);

    Dravo* m_dravo;
    AnalogVideoOutput* m_analogOutput;
    AudioOutputController* m_audioOutput;
    HDMIOutput* m_hdmiOutput;
    SDIVideoIO* m_sdi;
    Genlock* m_genlock;
    bool m_outputsEnabled;
    bool m_useExternalGenlock;
    int m_bufferVideoModeIndex;
    int m_mainVideoModeIndex;
    int m_secondaryVideoModeIndex;
    bool m_allowSuperBlack;
    bool m_allowSuperWhite;
    bool m_automatePrimaryOutputResolution;
    bool m_pathActive;
    bool m_analogOverride;
    bool m_sdiOverride;
    bool m_hdmiOverride;
    bool m_forceUpdate;
    bool m_sdIsProgressive;
    RoutingEnum m_analogRouting;
    RoutingEnum m_sdiRouting;
    RoutingEnum m_hdmiRouting;
    RoutingEnum m_analogOverrideRouting;
    RoutingEnum m_sdiOverrideRouting;
    RoutingEnum m_hdmiOverrideRouting;
    BlackLevelEnum m_analogBlackLevel;
    com_velnor_kdt_HL40UserSettings::UserOutputStandardEnum m_userPrimaryOutputStandard;
    VideoStandardEnum m_genlockVideoStandard;
    VideoOutputInformation m_outputInformation;
    void (*m_startOfVideoCallback)(void*);
    void* m_startOfVideoContext;
    int m_hdmiHue;
    int m_hdmiChroma;
    int m_hdmiContrast;
    int m_hdmiBrightness;
    bool m_forceHdmiOutputRgb;
    bool m_forceComponentOutputRgb;
    bool m_captioning;
    bool m_sdiVanc;
    bool m_sdSdiLine21;
    bool m_sdAnalogLine21;
    bool m_afd;
    bool m_3dDisplay;
    HDMI3DVideoFormatEnum m_3dFormat;
    int m_numberOfPreparedBuffers;
    bool m_isCalibrating;
    com_velnor_kdt_HL40UserSettings::UserOutputStandardEnum m_savedUserPrimaryOutputStandard;
    RoutingEnum m_savedHdmiRouting;
    bool m_saved3dDisplay;
    bool m_savedUseExternalGenlock;
};

}  // namespace com_velnor_kdt_Quarnheim
