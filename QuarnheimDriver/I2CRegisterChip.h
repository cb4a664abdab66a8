// A chip of the register model on the I2C bus: one byte per register, read with a repeated start (or, for the
// amplifiers, with a stop before the restart).
#pragma once

#include <DriverHelpers/I2CInterface.h>

#include "RegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class I2CRegisterChip : public RegisterChip {
public:
    I2CRegisterChip(const ChipRules& rules, const char* fileName, const char* specDate, const uint32_t* offsets,
                    uint32_t count, bool repeatedStart = true);

protected:
    void attachBus(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    bool busRead(uint32_t index, uint16_t* value) override;
    bool busWrite(uint32_t index, uint16_t value) override;
    // count bytes at register `index`, most significant first.
    bool transferIn(uint32_t index, uint16_t* value, int count);
    bool transferOut(uint32_t index, uint16_t value, int count);

private:
    com_velnor_kdt_DriverHelpers::I2CInterface* m_i2c;
    bool m_repeatedStart;
};

}  // namespace com_velnor_kdt_Quarnheim
