// A window onto a generic I2C EEPROM of a given size.
#pragma once

#include <stdint.h>

#include <DriverHelpers/I2CInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Eeprom {
public:
    Eeprom();
    Eeprom(const Eeprom&) = delete;
    Eeprom& operator=(const Eeprom&) = delete;

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, uint32_t size);

    // count bytes from offset, joined by a repeated start.
    bool read(uint8_t offset, uint8_t* buffer, int count);
    // One byte, with a stop before the restart.
    bool read(uint8_t offset, uint8_t* byte);
    bool write(uint8_t offset, uint8_t byte);

private:
    bool isInside(uint8_t offset) const;
    bool readAt(uint8_t offset, uint8_t* buffer, int count, bool repeatedStart);

    uint8_t m_address;
    com_velnor_kdt_DriverHelpers::I2CInterface* m_i2c;
    uint32_t m_size;
};

}  // namespace com_velnor_kdt_Quarnheim
