// The board's SPI bus (board driver only).
#pragma once

#include <stdint.h>

namespace com_velnor_kdt_DriverHelpers {

// open takes the bus for one chip until close; a chip driver always closes after a successful open.
class SPIInterface {
public:
    virtual ~SPIInterface() = default;

    virtual bool open(uint8_t chip) = 0;
    virtual bool read(uint8_t* buffer, uint32_t count) = 0;
    virtual bool write(uint8_t* buffer, uint32_t count) = 0;
    virtual bool close(uint8_t chip) = 0;
};

}  // namespace com_velnor_kdt_DriverHelpers
