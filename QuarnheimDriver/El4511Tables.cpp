// The sync separator's reset values and init table.
#include "El4511.h"

namespace com_velnor_kdt_Quarnheim {

const ChipRegisterValue g_el4511RegisterResetValues[5] = {
    {1, 0x10}, {2, 0x90}, {3, 0x4F}, {4, 0x22}, {6, 0x80},
};

const ChipRegisterValue g_el4511InitTable[11] = {
    {0, 0x00}, {1, 0x10}, {2, 0x90}, {3, 0x4C}, {4, 0x22}, {5, 0x0D},
    {6, 0x20}, {7, 0xD0}, {8, 0x10}, {9, 0x00}, {10, 0x00},
};

}  // namespace com_velnor_kdt_Quarnheim
