// The board's I2C bus (board driver only).
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

class I2CInterface {
public:
    virtual ~I2CInterface() = default;

    virtual bool read(uint8_t device, uint8_t address, bool repeatedStart, uint8_t* buffer, int count) = 0;
    virtual bool write(uint8_t device, uint8_t address, uint8_t* buffer, int count) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
