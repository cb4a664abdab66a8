// Which chip answers at which I2C address and SPI chip select.
#include "SerialChips.h"

namespace Emulator {

namespace {

struct I2cChip {
    uint8_t address;
    const char* name;
};

// 8-bit write addresses of the chips that are register files for now.
constexpr I2cChip kI2cChips[] = {
    {0x90, "temperature sensor"},
    {0x42, "video decoder"},
    {0x54, "video encoder"},
    {0x98, "HDMI receiver"},
    {0x72, "HDMI transmitter"},
    {0x70, "HDMI transmitter (second address)"},
    {0x5C, "input video filter amplifier"},
    {0x58, "output video filter amplifier 1"},
    {0x5A, "output video filter amplifier 2"},
    {0xA0, "HDMI input EDID EEPROM"},
    {0x7E, "HDMI transmitter EDID memory"},
};

// Audio converters: two on the inputs, one on the outputs.
constexpr uint8_t kSpiChipSelects[] = {2, 4, 8};

constexpr size_t kChipRegisters = 256;

}  // namespace

SerialChips::SerialChips(std::span<uint8_t> eeprom, std::span<uint8_t> flash, uint8_t& flashStatus, I2cBus& i2c,
                         SpiBus& spi, const Log& log)
    : m_eeprom("EEPROM at 0xa2", eeprom, true, log), m_flash(flash, flashStatus, log)
{
    i2c.attach(kEepromAddress, &m_eeprom);
    spi.attach(kFlashChipSelect, &m_flash);
    for (const I2cChip& chip : kI2cChips) {
        auto model = std::make_unique<I2cRegisterChip>(chip.name, kChipRegisters, log);
        i2c.attach(chip.address, model.get());
        m_i2cChips[chip.address] = std::move(model);
    }
    for (uint8_t select : kSpiChipSelects) {
        auto model = std::make_unique<SpiRegisterChip>();
        spi.attach(select, model.get());
        m_spiChips[select] = std::move(model);
    }
}

I2cRegisterChip* SerialChips::i2cChip(uint8_t address)
{
    auto it = m_i2cChips.find(address);
    return it == m_i2cChips.end() ? nullptr : it->second.get();
}

SpiRegisterChip* SerialChips::spiChip(uint8_t chipSelect)
{
    auto it = m_spiChips.find(chipSelect);
    return it == m_spiChips.end() ? nullptr : it->second.get();
}

}  // namespace Emulator
