// The 8-channel DAC's reset values and init table.
#include "Pcm1681.h"

namespace com_velnor_kdt_Quarnheim {

// Pairs of register index and value. Indices 6, 7, 9, 12, 15 and 16 have no entry here.
const ChipRegisterValue g_pcm1681RegisterResetValues[11] = {
    {0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0xFF}, {5, 0xFF}, {8, 0x05}, {10, 0xFF}, {11, 0x0F},
    {13, 0xFF}, {14, 0xFF},
};

// One entry for each index from 0 to 16. setInitTable writes them before setLevel sets the channel
// attenuation.
const ChipRegisterValue g_pcm1681InitTable[17] = {
    {0, 0xFC},  {1, 0xFD},  {2, 0xFC},  {3, 0xFC},  {4, 0xFC},  {5, 0xFC},  {6, 0x00},  {7, 0x00},  {8, 0x05},
    {9, 0x08},  {10, 0x00}, {11, 0x80}, {12, 0x00}, {13, 0xFC}, {14, 0xFC}, {15, 0x00}, {16, 0x00},
};

}  // namespace com_velnor_kdt_Quarnheim
