// The secondary video read engine: plays a board buffer to the secondary output path, and can play one field
// or frame once in a format of its own (the capture driver's SD preview).
#pragma once

#include "VideoReadDMA.h"

namespace com_velnor_kdt_Quarnheim {

class SecondaryVideoReadDMA : public VideoReadDMA {
public:
    SecondaryVideoReadDMA();
    ~SecondaryVideoReadDMA() override;

    // Plays once (the repeat bit is cleared) whatever format and still mode the engine holds.
    void sendAsynchReadCommand(uint32_t address, com_velnor_kdt_DriverHelpers::VideoFormatEnum format,
                               com_velnor_kdt_DriverHelpers::VideoDMALineModeEnum lineMode,
                               com_velnor_kdt_DriverHelpers::VideoFieldEnum field) override;

    static const Registers g_registers;
};

}  // namespace com_velnor_kdt_Quarnheim
