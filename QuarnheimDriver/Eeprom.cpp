// A window onto a generic I2C EEPROM of a given size.
#include "Eeprom.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

// Reads and writes bytes of an EEPROM over I2C once the start offset has been compared with the
// size given to init. Both reads share readAt and differ in the count and the repeated start. The
// size starts at 0, so an access before init is refused before it reaches the null interface.
Eeprom::Eeprom() : m_address(0), m_i2c(nullptr), m_size(0) {}

void Eeprom::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, uint32_t size)
{
    m_i2c = i2c;
    m_address = address;
    m_size = size;
}

bool Eeprom::isInside(uint8_t offset) const
{
    // With a size of 128, offset 127 passes and 128 is refused.
    if (offset >= m_size) {
        IOLog("Offset is bigger than EEPROM (%x) size", m_address);
        return false;
    }
    return true;
}

bool Eeprom::readAt(uint8_t offset, uint8_t* buffer, int count, bool repeatedStart)
{
    if (!isInside(offset)) {
        return false;
    }
    if (!m_i2c->read(m_address, offset, repeatedStart, buffer, count)) {
        IOLog("Eeprom: I2C read at location %x:%x failed", m_address, offset);
        return false;
    }
    return true;
}

bool Eeprom::read(uint8_t offset, uint8_t* buffer, int count)
{
    return readAt(offset, buffer, count, true);
}

bool Eeprom::read(uint8_t offset, uint8_t* byte)
{
    return readAt(offset, byte, 1, false);
}

bool Eeprom::write(uint8_t offset, uint8_t byte)
{
    if (!isInside(offset)) {
        return false;
    }
    if (!m_i2c->write(m_address, offset, &byte, 1)) {
        IOLog("Eeprom: I2C write %d at location %x:%x failed", byte, m_address, offset);
        return false;
    }
    return true;
}

}  // namespace com_velnor_kdt_Quarnheim
