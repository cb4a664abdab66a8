// Reads the board's timecode readers for the frame being captured.
#pragma once

#include <DriverHelpers/TimecodeData.h>

namespace com_velnor_kdt_DriverHelpers {

class TimecodeCaptureControllerInterface {
public:
    virtual ~TimecodeCaptureControllerInterface() = default;

    // Readers without a timecode give 0 words and a 0 flag.
    virtual void getData(TimecodeData* data) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
