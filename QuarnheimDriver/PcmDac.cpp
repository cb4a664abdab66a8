// What the two output audio DACs share: an init table, the output attenuation from the factory calibration
// offset by the XLR level, and muting.
#include "PcmDac.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint8_t kReducedLevelSteps = 8;

}  // namespace

PcmDac::PcmDac(const ChipRules& rules, const char* fileName, const char* specDate, const uint32_t* offsets,
               uint32_t count, ReadForm readForm, const Tables& tables)
    : SPIRegisterChip(rules, fileName, specDate, offsets, count, readForm), m_tables(tables), m_eeprom(nullptr),
      m_level(kLevelNormal)
{
}

void PcmDac::attachDac(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect,
                       OnBoardEepromClass* eeprom)
{
    attachBus(spi, chipSelect);
    m_eeprom = eeprom;
    m_level = kLevelNormal;
}

void PcmDac::setInitTable()
{
    writeTable(m_tables.initTable, m_tables.initCount);
    setLevel(m_level);
}

// A calibration of 0 is the chip's 0 dB (255); the range -128 to 127 maps onto 247 to 255.
uint8_t PcmDac::dbToRegister(int8_t value)
{
    const int16_t scaled = int16_t(uint16_t(value * 2 + 0x1FE0));
    const int shifted = scaled >> 5;
    return shifted < 1 ? 0 : shifted >= 255 ? 255 : uint8_t(shifted);
}

void PcmDac::setLevel(uint32_t level)
{
    m_level = level;
    uint32_t count = 0;
    const PcmDacChannel* list = channels(&count);
    const uint8_t* image = m_eeprom ? m_eeprom->getImage() : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const int8_t calibration = image ? int8_t(image[list[i].calibrationOffset]) : 0;
        uint8_t value = dbToRegister(calibration);
        if (level == kLevelReduced) {
            value -= kReducedLevelSteps;
        }
        write(list[i].index, value);
    }
}

void PcmDac::setMute(bool mute)
{
    write(m_tables.muteIndex, mute ? m_tables.muteAll : 0);
}

}  // namespace com_velnor_kdt_Quarnheim
