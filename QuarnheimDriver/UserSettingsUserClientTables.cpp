// The user-settings client's method table: scalar counts and handler of each of the 48 selectors, and the 3D
// signalling each monitoring method asks of the output controller.
#include "UserSettingsUserClient.h"

#include <Kernel/SelectorTable.h>

using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatNone;
using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatSideBySide;
using com_velnor_kdt_Quarnheim::kHDMI3DVideoFormatTopAndBottom;

namespace {

using Client = com_velnor_kdt_UserSettingsUserClient;

}  // namespace

// Binds each selector to dispatchGated, the argument counts a call must carry and the member
// function that serves it. The four numbers of a row are scalar inputs, input structure size,
// scalar outputs and output structure size, so 8, 0, 0, 0 means eight scalars in and nothing back.
// No row passes a structure, and only selector 47 returns a scalar. Callers know a setting by its
// number alone, so renumbering a row changes what existing callers reach. The smaller table that
// follows turns a monitoring method into an enable flag and an HDMI 3D format.
const std::array<com_velnor_kdt_BoardUserClient::MethodDispatch, Client::kSelectorCount>
    com_velnor_kdt_UserSettingsUserClient::g_externalMethodDispatchArray =
        Kernel::selectorTable<com_velnor_kdt_BoardUserClient::MethodDispatch>({
            {0, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockResolution)}},
            {1, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::useExternalGenlock)}},
            {2, {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockHDelay)}},
            {3, {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setGenlockVDelay)}},
            {4, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableFlywheel)}},
            {5, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setMaxRecoveryTime)}},
            {6, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setMaxUnlockedTime)}},
            {7, {{&dispatchGated, 3, 0, 0, 0}, static_cast<Handler>(&Client::setVideoOutputRouting)}},
            {8, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setStillMode)}},
            {9, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoOutputBlackLevel)}},
            {10, {{&dispatchGated, 0, 0, 0, 0}, static_cast<Handler>(&Client::automatePrimaryOutputChannelResolution)}},
            {11, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPrimaryOutputChannelResolution)}},
            {12, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAspectRatio16_9to4_3Conversion)}},
            {13, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPulldownSequence)}},
            {14, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperWhiteOnOutput)}},
            {15, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperBlackOnOutput)}},
            {16, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::forceHDMIOutputRGB)}},
            {17, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::forceComponentOutputRGB)}},
            {18, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::set3DMonitoringMethod)}},
            {19, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputSource)}},
            {20, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputBlackLevel)}},
            {21, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperWhiteOnInput)}},
            {22, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::allowSuperBlackOnInput)}},
            {23, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setVideoInputResolution)}},
            {24, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPulldownRemovalStartOffset)}},
            {25, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAspectRatioConversionMethodForInput)}},
            {26, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableVaricam)}},
            {27, {{&dispatchGated, 2, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputAesEbuRouting)}},
            {28, {{&dispatchGated, 4, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputAnalogRouting)}},
            {29, {{&dispatchGated, 8, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputSDIRouting)}},
            {30, {{&dispatchGated, 4, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputHDMIRouting)}},
            {31, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setNumberOfActiveHDMIChannels)}},
            {32, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAudioOutputXLRLevel)}},
            {33, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setAudioSource)}},
            {34, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setPriorityToEncoding)}},
            {35, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdIsProgressive)}},
            {36, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableCaptioningAtCapture)}},
            {37, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableCaptioningAtPlayback)}},
            {38, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableSdiVanc)}},
            {39, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdSdiLine21)}},
            {40, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setSdAnalogLine21)}},
            {41, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableAFDAtCapture)}},
            {42, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setEnableAFDAtPlayback)}},
            {43, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::setWysiwygVideoFormat)}},
            {44, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableWysiwygScaleToFit)}},
            {45, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::enableWysiwygAlphaOnly)}},
            {46, {{&dispatchGated, 1, 0, 0, 0}, static_cast<Handler>(&Client::hdmiCalibrationEnable)}},
            {47, {{&dispatchGated, 0, 0, 1, 0}, static_cast<Handler>(&Client::hdmiIsCalibrating)}},
        });

// The 16 sent with 3D off is ignored by the HDMI path.
const com_velnor_kdt_UserSettingsUserClient::Monitoring3D com_velnor_kdt_UserSettingsUserClient::ms_monitoring3D[3] = {
    {false, kHDMI3DVideoFormatNone},
    {true, kHDMI3DVideoFormatSideBySide},
    {true, kHDMI3DVideoFormatTopAndBottom},
};
