// The temperature sensor: alarm thresholds programmed at start and after power-up; the temperature itself is
// read through the register-access service.
#pragma once

#include <ChipLibrary/Tcn75Registers.h>

#include "I2CRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class Tcn75 : public I2CRegisterChip {
public:
    Tcn75();

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    void setupChip();
    void setPowerStateOn() { setupChip(); }

protected:
    // The configuration register is one byte; the others travel as two, most significant first.
    bool busRead(uint32_t index, uint16_t* value) override;
    bool busWrite(uint32_t index, uint16_t value) override;
};

}  // namespace com_velnor_kdt_Quarnheim
