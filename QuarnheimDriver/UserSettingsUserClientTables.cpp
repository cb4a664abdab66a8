// The user-settings client's method table: scalar counts and handler of each of the 48 selectors, and the 3D
// signalling each monitoring method asks of the output controller.
#include "UserSettingsUserClient.h"

using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatNone;
using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatSideBySide;
using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatTopAndBottom;

namespace {

using Client = com_velnor_kdt_UserSettingsUserClient;

}  // namespace

const com_velnor_kdt_BoardUserClient::MethodDispatch
    com_velnor_kdt_UserSettingsUserClient::ms_externalMethodDispatchArray[kSelectorCount] = {
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockResolution)},  // 0
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::useExternalGenlock)},  // 1
        {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockHDelay)},  // 2
        {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockVDelay)},  // 3
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableFlywheel)},  // 4
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setMaxRecoveryTime)},  // 5
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setMaxUnlockedTime)},  // 6
        {{&dispatchGated, 3, 0, 0, 0}, static_cast<Handler>(&Client::setVideoOutputRouting)},  // 7
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setStillMode)},  // 8
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoOutputBlackLevel)},  // 9
        {{&dispatchGated, 0, 0, 0, 0}, static_cast<Handler>(&Client::automatePrimaryOutputChannelResolution)},  // 10
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPrimaryOutputChannelResolution)},  // 11
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAspectRatio16_9to4_3Conversion)},  // 12
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPulldownSequence)},  // 13
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperWhiteOnOutput)},  // 14
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperBlackOnOutput)},  // 15
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::forceHDMIOutputRGB)},  // 16
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::forceComponentOutputRGB)},  // 17
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::set3DMonitoringMethod)},  // 18
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputSource)},  // 19
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputBlackLevel)},  // 20
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperWhiteOnInput)},  // 21
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperBlackOnInput)},  // 22
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputResolution)},  // 23
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPulldownRemovalStartOffset)},  // 24
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAspectRatioConversionMethodForInput)},  // 25
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableVaricam)},  // 26
        {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputAesEbuRouting)},  // 27
        {{&dispatchGated, 4, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputAnalogRouting)},  // 28
        {{&dispatchGated, 8, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputSDIRouting)},  // 29
        {{&dispatchGated, 4, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputHDMIRouting)},  // 30
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setNumberOfActiveHDMIChannels)},  // 31
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputXLRLevel)},  // 32
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAudioSource)},  // 33
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPriorityToEncoding)},  // 34
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdIsProgressive)},  // 35
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableCaptioningAtCapture)},  // 36
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableCaptioningAtPlayback)},  // 37
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableSdiVanc)},  // 38
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdSdiLine21)},  // 39
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdAnalogLine21)},  // 40
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableAFDAtCapture)},  // 41
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableAFDAtPlayback)},  // 42
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setWysiwygVideoFormat)},  // 43
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableWysiwygScaleToFit)},  // 44
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableWysiwygAlphaOnly)},  // 45
        {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::hdmiCalibrationEnable)},  // 46
        {{&dispatchGated, 0, 0, 1, 0}, static_cast<Handler>(&Client::hdmiIsCalibrating)},  // 47
};

// The 16 sent with 3D off is ignored by the HDMI path.
const com_velnor_kdt_UserSettingsUserClient::Monitoring3D com_velnor_kdt_UserSettingsUserClient::ms_monitoring3D[3] = {
    {false, kHDMI3DVideoFormatNone},
    {true, kHDMI3DVideoFormatSideBySide},
    {true, kHDMI3DVideoFormatTopAndBottom},
};
