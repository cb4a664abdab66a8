// A chip of the register model on the I2C bus: one byte per register, read with a repeated start (or, for the
// amplifiers, with a stop before the restart).
#include "I2CRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

I2CRegisterChip::I2CRegisterChip(const ChipRules& rules, const char* fileName, const char* specDate,
                                 const uint32_t* offsets, uint32_t count, bool repeatedStart)
    : RegisterChip(rules, fileName, specDate, offsets, count), m_i2c(nullptr), m_repeatedStart(repeatedStart)
{
}

void I2CRegisterChip::attachBus(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    m_i2c = i2c;
    attach(address);
}

bool I2CRegisterChip::transferIn(uint32_t index, uint16_t* value, int count)
{
    uint8_t bytes[2] = {};
    if (!m_i2c || !m_i2c->read(deviceAddress(), uint8_t(registerAddress(index)), m_repeatedStart, bytes, count)) {
        return false;
    }
    *value = count == 2 ? uint16_t(bytes[0] << 8 | bytes[1]) : bytes[0];
    return true;
}

bool I2CRegisterChip::transferOut(uint32_t index, uint16_t value, int count)
{
    uint8_t bytes[2] = {uint8_t(count == 2 ? value >> 8 : value), uint8_t(value)};
    return m_i2c && m_i2c->write(deviceAddress(), uint8_t(registerAddress(index)), bytes, count);
}

bool I2CRegisterChip::busRead(uint32_t index, uint16_t* value)
{
    return transferIn(index, value, 1);
}

bool I2CRegisterChip::busWrite(uint32_t index, uint16_t value)
{
    return transferOut(index, value, 1);
}

}  // namespace com_velnor_kdt_Quarnheim
