// The chips on the board's serial buses: the EEPROM and the flash with their behaviour, and simple register-file
// models at the addresses of the other chips, attached to the I2C and SPI controllers.
#pragma once

#include "I2cBus.h"
#include "I2cRegisterChip.h"
#include "SerialFlash.h"
#include "SpiBus.h"
#include "SpiRegisterChip.h"

#include <map>
#include <memory>
#include <span>

namespace Emulator {

class Log;

class SerialChips {
public:
    static constexpr uint8_t kEepromAddress = 0xA2;
    static constexpr uint8_t kFlashChipSelect = 16;

    SerialChips(std::span<uint8_t> eeprom, std::span<uint8_t> flash, uint8_t& flashStatus, I2cBus& i2c,
                SpiBus& spi, const Log& log);

    SerialFlash& flash() { return m_flash; }
    // Null when nothing answers at that address or chip select (or it is the EEPROM or the flash).
    I2cRegisterChip* i2cChip(uint8_t address);
    SpiRegisterChip* spiChip(uint8_t chipSelect);

private:
    I2cRegisterChip m_eeprom;
    SerialFlash m_flash;
    std::map<uint8_t, std::unique_ptr<I2cRegisterChip>> m_i2cChips;
    std::map<uint8_t, std::unique_ptr<SpiRegisterChip>> m_spiChips;
};

}  // namespace Emulator
