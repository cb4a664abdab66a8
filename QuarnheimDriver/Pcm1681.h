// The 8-channel output audio DAC of the rack-unit edition; it cannot be read back.
#pragma once

#include <ChipLibrary/Pcm1681Registers.h>

#include "PcmDac.h"

namespace com_velnor_kdt_Quarnheim {

class Pcm1681 : public PcmDac {
public:
    Pcm1681();

    void init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect, OnBoardEepromClass* eeprom);

protected:
    const PcmDacChannel* channels(uint32_t* count) const override;
};

extern const ChipRegisterValue g_pcm1681RegisterResetValues[11];
extern const ChipRegisterValue g_pcm1681InitTable[17];

}  // namespace com_velnor_kdt_Quarnheim
