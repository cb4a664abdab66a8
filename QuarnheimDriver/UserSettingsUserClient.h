// User client of the user-settings service: one selector per setting, each checked and handed to its controller
// (or to the WYSIWYG record) on the board's work loop.
#pragma once

#include <DriverHelpers/WYSIWYGInfo.h>

#include "AudioInputController.h"
#include "AudioOutputController.h"
#include "BoardUserClient.h"
#include "Genlock.h"
#include "RGBLookupController.h"
#include "VideoInputController.h"
#include "VideoOutputController.h"

#include <array>

namespace com_velnor_kdt_Quarnheim {
// Declares the client through which user space changes the board's video, audio, genlock, codec
// and WYSIWYG settings. A call arrives as a selector number, is looked up in the table that
// getMethodTable returns, and ends in one private handler that receives the IOKit argument block.
// The handlers share the signature IOReturn(IOExternalMethodArguments*), which lets one table hold
// them all. The controller pointers at the end of the class are the state the handlers work on,
// and three small accessors narrow some of them to null when the board lacks the path a setting
// needs.
class AvcCodecController;
}

class com_velnor_kdt_UserSettingsUserClient : public com_velnor_kdt_BoardUserClient {
    // IOKit's macro builds symbol names from the class name and registers it by that name, so the
    // class is one long global identifier instead of a member of com_velnor_kdt_Quarnheim.
    OSDeclareDefaultStructors(com_velnor_kdt_UserSettingsUserClient)

public:
    // Fixes the length of the dispatch array, so selectors run from 0 to 47. A new selector needs
    // this raised together with a row in the table.
    static constexpr uint32_t kSelectorCount = 48;

protected:
    // Gives the base class this client's own table, with the number of entries returned through
    // count so that a selector can be bounded before it is used as an index.
    const MethodDispatch* getMethodTable(uint32_t* count) const override;
    bool takeProvider(IOService* provider) override;

private:
    // One constant table serves every instance of the client; it holds member function pointers,
    // not objects, so it carries no per-connection state.
    static const std::array<MethodDispatch, kSelectorCount> g_externalMethodDispatchArray;

    // Genlock.
    IOReturn setGenlockResolution(IOExternalMethodArguments* arguments);
    IOReturn useExternalGenlock(IOExternalMethodArguments* arguments);
    IOReturn setGenlockHDelay(IOExternalMethodArguments* arguments);
    IOReturn setGenlockVDelay(IOExternalMethodArguments* arguments);
    IOReturn enableFlywheel(IOExternalMethodArguments* arguments);
    IOReturn setMaxRecoveryTime(IOExternalMethodArguments* arguments);
    IOReturn setMaxUnlockedTime(IOExternalMethodArguments* arguments);
    // Video output.
    IOReturn setVideoOutputRouting(IOExternalMethodArguments* arguments);
    IOReturn setStillMode(IOExternalMethodArguments* arguments);
    IOReturn setVideoOutputBlackLevel(IOExternalMethodArguments* arguments);
    IOReturn automatePrimaryOutputChannelResolution(IOExternalMethodArguments* arguments);
    IOReturn setPrimaryOutputChannelResolution(IOExternalMethodArguments* arguments);
    IOReturn setAspectRatio16_9to4_3Conversion(IOExternalMethodArguments* arguments);
    IOReturn setPulldownSequence(IOExternalMethodArguments* arguments);
    IOReturn allowSuperWhiteOnOutput(IOExternalMethodArguments* arguments);
    IOReturn allowSuperBlackOnOutput(IOExternalMethodArguments* arguments);
    IOReturn forceHDMIOutputRGB(IOExternalMethodArguments* arguments);
    IOReturn forceComponentOutputRGB(IOExternalMethodArguments* arguments);
    IOReturn set3DMonitoringMethod(IOExternalMethodArguments* arguments);
    // Video input.
    IOReturn setVideoInputSource(IOExternalMethodArguments* arguments);
    IOReturn setVideoInputBlackLevel(IOExternalMethodArguments* arguments);
    IOReturn allowSuperWhiteOnInput(IOExternalMethodArguments* arguments);
    IOReturn allowSuperBlackOnInput(IOExternalMethodArguments* arguments);
    IOReturn setVideoInputResolution(IOExternalMethodArguments* arguments);
    IOReturn setPulldownRemovalStartOffset(IOExternalMethodArguments* arguments);
    IOReturn setAspectRatioConversionMethodForInput(IOExternalMethodArguments* arguments);
    IOReturn setEnableVaricam(IOExternalMethodArguments* arguments);
    // Audio.
    IOReturn setAudioOutputAesEbuRouting(IOExternalMethodArguments* arguments);
    IOReturn setAudioOutputAnalogRouting(IOExternalMethodArguments* arguments);
    // Takes eight scalars; the AES/EBU routing takes two and the analog and HDMI routings four
    // each. These counts are fixed in the table, so a handler that reads more arguments needs its
    // row changed as well.
    IOReturn setAudioOutputSDIRouting(IOExternalMethodArguments* arguments);
    IOReturn setAudioOutputHDMIRouting(IOExternalMethodArguments* arguments);
    IOReturn setNumberOfActiveHDMIChannels(IOExternalMethodArguments* arguments);
    IOReturn setAudioOutputXLRLevel(IOExternalMethodArguments* arguments);
    IOReturn setAudioSource(IOExternalMethodArguments* arguments);
    // Codec, standard definition, captions and AFD.
    IOReturn setPriorityToEncoding(IOExternalMethodArguments* arguments);
    IOReturn setSdIsProgressive(IOExternalMethodArguments* arguments);
    IOReturn setEnableCaptioningAtCapture(IOExternalMethodArguments* arguments);
    IOReturn setEnableCaptioningAtPlayback(IOExternalMethodArguments* arguments);
    IOReturn setEnableSdiVanc(IOExternalMethodArguments* arguments);
    IOReturn setSdSdiLine21(IOExternalMethodArguments* arguments);
    IOReturn setSdAnalogLine21(IOExternalMethodArguments* arguments);
    IOReturn setEnableAFDAtCapture(IOExternalMethodArguments* arguments);
    IOReturn setEnableAFDAtPlayback(IOExternalMethodArguments* arguments);
    // WYSIWYG record and HDMI calibration.
    IOReturn setWysiwygVideoFormat(IOExternalMethodArguments* arguments);
    IOReturn enableWysiwygScaleToFit(IOExternalMethodArguments* arguments);
    IOReturn enableWysiwygAlphaOnly(IOExternalMethodArguments* arguments);
    IOReturn hdmiCalibrationEnable(IOExternalMethodArguments* arguments);
    // The one handler that returns a value: its row asks for no input and one scalar output.
    IOReturn hdmiIsCalibrating(IOExternalMethodArguments* arguments);

    // The controller when the board has the path the setting needs, else null.
    com_velnor_kdt_Quarnheim::VideoOutputController* analogOutput() const;
    com_velnor_kdt_Quarnheim::VideoInputController* analogInput() const;
    // Like the two accessors above, this can return null on a board without the path, so the
    // result has to be tested before a call is made through it.
    com_velnor_kdt_Quarnheim::AudioOutputController* outputConverters() const;
    // Takes the Genlock setter as a member pointer, so horizontal and vertical delay can share one
    // body. IOKit scalars are unsigned 64-bit values while the delay is signed: a delay of -5
    // travels as 0xFFFFFFFFFFFFFFFB and reads as -5 again once taken as int64_t.
    IOReturn setGenlockDelay(IOExternalMethodArguments* arguments,
                             void (com_velnor_kdt_Quarnheim::Genlock::*set)(
                                 com_velnor_kdt_DriverHelpers::VideoStandardEnum, int64_t));
    // The same arrangement for settings of a single 16-bit time. The setter's parameter holds at
    // most 65535, and a scalar of 65536 would narrow to 0, so the range matters before the
    // conversion.
    IOReturn setGenlockTime(IOExternalMethodArguments* arguments,
                            void (com_velnor_kdt_Quarnheim::Genlock::*set)(uint16_t));

    // The 3D pair the output controller gets for each monitoring method.
    struct Monitoring3D {
        bool enable;
        com_velnor_kdt_Quarnheim::HDMI3DVideoFormatEnum format;
    };
    // Indexed by monitoring method: 0 turns 3D off, 1 is side by side and 2 is top and bottom. An
    // index must be below 3 before it is used here.
    static const Monitoring3D ms_monitoring3D[3];

    // OSObject allocation zero-fills the instance, so this pointer and those after it are null
    // until they are assigned. The class declares no free or stop of its own that would release
    // them.
    com_velnor_kdt_Quarnheim::Genlock* m_genlock;
    com_velnor_kdt_Quarnheim::VideoInputController* m_videoInputController;
    com_velnor_kdt_Quarnheim::VideoOutputController* m_videoOutputController;
    com_velnor_kdt_Quarnheim::AudioInputController* m_audioInputController;
    com_velnor_kdt_Quarnheim::AudioOutputController* m_audioOutputController;
    com_velnor_kdt_Quarnheim::AvcCodecController* m_avcCodecController;  // null without the codec
    com_velnor_kdt_Quarnheim::RGBLookupController* m_rgbLookupController;
    WYSIWYGInfo* m_wysiwygInfo;
};
