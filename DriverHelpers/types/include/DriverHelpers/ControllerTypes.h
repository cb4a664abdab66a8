// Enumerations shared by the controller, DMA and scaler interfaces.
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// 3 makes a read engine play each command once; the others repeat the last picture.
enum VideoOutputStillModeEnum : uint32_t {
    kVideoOutputStillMode0 = 0,
    kVideoOutputStillMode1 = 1,
    kVideoOutputStillMode2 = 2,
    kVideoOutputStillModePlayOnce = 3,
};

enum AspectRatioConversionMethodEnum : uint32_t {
    kAspectRatioConversionLetterbox = 0,
    kAspectRatioConversionCentreCut = 1,
    kAspectRatioConversionNone = 2,
};

enum PulldownSequenceEnum : uint32_t {
    kPulldownSequence0 = 0,
    kPulldownSequence1 = 1,
};

// 48 kHz is the only rate the board supports.
enum AudioSamplingRateEnum : uint32_t {
    kAudioSamplingRate48kHz = 2,
};

// How a DMA command walks the lines of a board buffer. The engines treat 3 to 5 like 0.
enum VideoDMALineModeEnum : uint32_t {
    kVideoDMALineModeStandardFieldFirst = 0,  // the client's first field is the standard's first in time
    kVideoDMALineModeOtherFieldFirst = 1,
    kVideoDMALineModeProgressive = 2,
    kVideoDMALineModeNone = 3,
};

enum VideoFieldEnum : uint32_t {
    kVideoFieldFirst = 0,
    kVideoFieldSecond = 1,
};

}  // namespace com_velnor_kdt_DriverHelpers
