// The sync separator. No board fits it: the class and its description exist, nothing creates one.
#pragma once

#include <ChipLibrary/El4511Registers.h>

#include "SPIRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class El4511 : public SPIRegisterChip {
public:
    El4511();

    void init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect);
    void setInitTable();
};

extern const ChipRegisterValue g_el4511RegisterResetValues[5];
extern const ChipRegisterValue g_el4511InitTable[11];

}  // namespace com_velnor_kdt_Quarnheim
