// The timecodes the FPGA captured with the current input frame.
#pragma once

#include <ChipLibrary/DravoRegisters.h>
#include <DriverHelpers/TimecodeCaptureControllerInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;

// Keeps no state but the register file; called on the work loop at every input vertical sync.
class TimecodeController : public com_velnor_kdt_DriverHelpers::TimecodeCaptureControllerInterface {
public:
    TimecodeController();
    ~TimecodeController() override;
    TimecodeController(const TimecodeController&) = delete;
    TimecodeController& operator=(const TimecodeController&) = delete;

    void init(Dravo* dravo);
    // A reader counts only when its status bit is set and its words could be read; a board that has gone
    // reports no timecode.
    void getData(com_velnor_kdt_DriverHelpers::TimecodeData* data) override;

private:
    bool readTimecode(com_velnor_kdt_ChipLibrary::DravoRegisterEnum firstWord, uint64_t* timecode);

    Dravo* m_dravo;
};

}  // namespace com_velnor_kdt_Quarnheim
