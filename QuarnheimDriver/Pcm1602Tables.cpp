// The 6-channel DAC's reset values and init table.
#include "Pcm1602.h"

namespace com_velnor_kdt_Quarnheim {

const ChipRegisterValue g_pcm1602RegisterResetValues[7] = {
    {0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}, {10, 0x01},
};

const ChipRegisterValue g_pcm1602InitTable[12] = {
    {0, 0xFD}, {1, 0xFD}, {2, 0xFD}, {3, 0xFD},  {4, 0xFC},  {5, 0xFD},
    {6, 0x00}, {7, 0x00}, {8, 0x05}, {9, 0x08}, {10, 0x0C}, {11, 0x80},
};

}  // namespace com_velnor_kdt_Quarnheim
