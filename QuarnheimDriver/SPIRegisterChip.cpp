// A chip of the register model on the SPI bus: a write is the register address and the byte in one selection;
// reads take the form the chip has, or none for a write-only chip.
#include "SPIRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint8_t kReadAddressRegister = 0x0B;
constexpr uint8_t kReadCommand = 0x80;
constexpr uint8_t kAddressBits = 0x7F;

}  // namespace

SPIRegisterChip::SPIRegisterChip(const ChipRules& rules, const char* fileName, const char* specDate,
                                 const uint32_t* offsets, uint32_t count, ReadForm readForm)
    : RegisterChip(rules, fileName, specDate, offsets, count), m_spi(nullptr), m_readForm(readForm)
{
}

void SPIRegisterChip::attachBus(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect)
{
    m_spi = spi;
    attach(chipSelect);
}

bool SPIRegisterChip::transfer(uint8_t* out, uint32_t outCount, uint8_t* in, uint32_t inCount)
{
    if (!m_spi || !m_spi->open(deviceAddress())) {
        return false;
    }
    bool ok = m_spi->write(out, outCount);
    if (ok && inCount > 0) {
        ok = m_spi->read(in, inCount);
    }
    return m_spi->close(deviceAddress()) && ok;
}

bool SPIRegisterChip::busRead(uint32_t index, uint16_t* value)
{
    const uint8_t address = uint8_t(registerAddress(index));
    uint8_t byte = 0;
    bool ok = false;
    if (m_readForm == ReadForm::AddressRegister) {
        uint8_t select[2] = {kReadAddressRegister, address};
        uint8_t command = kReadCommand;
        ok = transfer(select, 2, nullptr, 0) && transfer(&command, 1, &byte, 1);
    } else if (m_readForm == ReadForm::FlaggedAddress) {
        uint8_t command = address | kReadCommand;
        ok = transfer(&command, 1, &byte, 1);
    }
    *value = byte;
    return ok;
}

bool SPIRegisterChip::busWrite(uint32_t index, uint16_t value)
{
    uint8_t bytes[2] = {uint8_t(registerAddress(index) & kAddressBits), uint8_t(value)};
    return transfer(bytes, 2, nullptr, 0);
}

}  // namespace com_velnor_kdt_Quarnheim
