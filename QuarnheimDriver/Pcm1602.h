// The 6-channel output audio DAC of the standard and light editions.
#pragma once

#include <ChipLibrary/Pcm1602Registers.h>

#include "PcmDac.h"

namespace com_velnor_kdt_Quarnheim {

class Pcm1602 : public PcmDac {
public:
    Pcm1602();

    // The light edition has four output channels.
    void init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect, OnBoardEepromClass* eeprom,
              bool lightEdition);

protected:
    const PcmDacChannel* channels(uint32_t* count) const override;

private:
    bool m_lightEdition;
};

extern const ChipRegisterValue g_pcm1602RegisterResetValues[7];
extern const ChipRegisterValue g_pcm1602InitTable[12];

}  // namespace com_velnor_kdt_Quarnheim
