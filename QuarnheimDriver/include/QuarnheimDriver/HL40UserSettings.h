// Values of the user settings as user space sends and stores them (32-bit each).
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_HL40UserSettings {

// What the output timing locks to.
enum GenlockSourceEnum : uint32_t {
    kGenlockSourceInternal = 0,   // the main output's standard, running free
    kGenlockSourceVideoInput = 1,
    kGenlockSourceExternal = 2,   // the genlock reference input
};

enum VideoInputSourceEnum : uint32_t {
    kVideoInputSourceComposite = 0,
    kVideoInputSourceYC = 1,
    kVideoInputSourceComponent = 2,
    kVideoInputSourceSDI = 3,
    kVideoInputSourceHDMI = 4,
};

// Which picture an output connector shows.
enum VideoOutputRoutingEnum : uint32_t {
    kVideoOutputRoutingMain = 0,
    kVideoOutputRoutingSecondary = 1,  // the standard-definition down-conversion
};

// NTSC black with 7.5 IRE setup, or NTSC Japan black without setup; PAL standards ignore it.
enum VideoAnalogBlackLevelEnum : uint32_t {
    kVideoAnalogBlackLevelSetup = 0,
    kVideoAnalogBlackLevelNoSetup = 1,
};

// The main output standard the user fixes when the resolution is not automatic.
enum UserOutputStandardEnum : uint32_t {
    kUserOutputStandardProgressiveSD = 0,
    kUserOutputStandard720p = 1,
    kUserOutputStandard1080 = 2,   // progressive and segmented material keeps its own standard
    kUserOutputStandard1080i = 3,
};

// The standard the input carries when the board scales it to the capture mode.
enum UserInputStandardEnum : uint32_t {
    kUserInputStandardNone = 0,  // the input carries the capture mode's own standard
    kUserInputStandardSD4x3 = 1,
    kUserInputStandardSD16x9 = 2,
    kUserInputStandard720p = 3,
    kUserInputStandard1080 = 4,
};

// The audio capture source, 0 to 4.
enum AudioSourceEnum : uint32_t {
    kAudioSource0 = 0,
    kAudioSource1 = 1,
    kAudioSourceAnalogBalanced = 2,  // XLR
    kAudioSourceSDIEmbedded = 3,
    kAudioSource4 = 4,
};

// Playback channel pair n (channels 2n+1 and 2n+2), 0 to 7.
using AudioPairSelectorEnum = uint32_t;

// How the HDMI output signals 3D.
enum VideoOutput3DMonitoringMethodEnum : uint32_t {
    kVideoOutput3DMonitoringNone = 0,
    kVideoOutput3DMonitoringSideBySide = 1,
    kVideoOutput3DMonitoringTopAndBottom = 2,
};

}  // namespace com_velnor_kdt_HL40UserSettings
