// An input audio ADC: write-only, configured by one fixed word.
#pragma once

#include <stdint.h>

#include <DriverHelpers/SPIInterface.h>

namespace com_velnor_kdt_Quarnheim {

class Pcm1807 {
public:
    Pcm1807();
    Pcm1807(const Pcm1807&) = delete;
    Pcm1807& operator=(const Pcm1807&) = delete;

    void init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect);
    void setInitValue();
    void setPowerStateOn() { setInitValue(); }
    bool write(uint8_t reg, uint8_t value);

private:
    com_velnor_kdt_DriverHelpers::SPIInterface* m_spi;
    uint8_t m_chipSelect;
};

}  // namespace com_velnor_kdt_Quarnheim
