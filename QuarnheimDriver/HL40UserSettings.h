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

// NTSC black with 7.5 IRE setup, or NTSC Japan black without setup; PAL standards ignore it.
enum VideoAnalogBlackLevelEnum : uint32_t {
    kVideoAnalogBlackLevelSetup = 0,
    kVideoAnalogBlackLevelNoSetup = 1,
};

}  // namespace com_velnor_kdt_HL40UserSettings
