// An input audio ADC: write-only, configured by one fixed word.
#include "Pcm1807.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint8_t kConfigurationRegister = 0x31;
constexpr uint8_t kConfiguration = 0xC8;

}  // namespace

Pcm1807::Pcm1807() : m_spi(nullptr), m_chipSelect(0) {}

void Pcm1807::init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect)
{
    m_spi = spi;
    m_chipSelect = chipSelect;
    // The word goes out at once, so the bus must be usable when init is called. Power-up sends the
    // same word again.
    setInitValue();
}

void Pcm1807::setInitValue()
{
    write(kConfigurationRegister, kConfiguration);
}

bool Pcm1807::write(uint8_t reg, uint8_t value)
{
    // Bit 7 of the address byte is cleared; 0x31 passes unchanged.
    uint8_t bytes[2] = {uint8_t(reg & 0x7F), value};
    // A null bus counts as a failed write.
    bool ok = m_spi && m_spi->open(m_chipSelect);
    if (ok) {
        ok = m_spi->write(bytes, 2);
        // close comes first in the expression so that it runs even after a failed write.
        ok = m_spi->close(m_chipSelect) && ok;
    }
    if (!ok) {
        IOLog("Pcm1807: SPI write %d at location %x:%x failed", value, m_chipSelect, reg);
    }
    return ok;
}

}  // namespace com_velnor_kdt_Quarnheim
