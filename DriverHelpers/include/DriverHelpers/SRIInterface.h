// The FPGA's serial register FIFO, through which the I2C and SPI buses are driven (board driver only).
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

class SRIInterface {
public:
    virtual ~SRIInterface() = default;

    // The byte read, 0 on failure; *ok (when given) says whether it is valid.
    virtual uint8_t read(uint16_t address, bool* ok) = 0;
    virtual bool write(uint16_t address, uint8_t value) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers

