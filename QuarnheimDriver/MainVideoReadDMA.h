// The main video read engine: plays a board buffer to the main output path.
#pragma once

#include "VideoReadDMA.h"

namespace com_velnor_kdt_Quarnheim {

class MainVideoReadDMA : public VideoReadDMA {
public:
    MainVideoReadDMA();
    ~MainVideoReadDMA() override;

    // The main engine has no one-shot read: the call is ignored.
    void sendAsynchReadCommand(uint32_t address, com_velnor_kdt_DriverHelpers::VideoFormatEnum format,
                               com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode,
                               com_velnor_kdt_DriverHelpers::VideoFieldEnum field) override;

    static const Registers g_registers;
};

}  // namespace com_velnor_kdt_Quarnheim
