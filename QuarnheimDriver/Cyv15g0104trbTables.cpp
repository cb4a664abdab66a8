// The SDI serializer's reset values and its four rate modes.
#include "Cyv15g0104trb.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

// Holds the serializer's contents as {register, value} pairs: one set for the state after reset
// and a full set for each mode. The constructor takes the reset set, while setMode uses its
// argument as an index into the array of modes. Between the modes only registers 0x00, 0x01 and
// 0x06 differ.
const ChipRegisterValue g_cyv15g0104trbRegisterResetValues[6] = {
    {kCyv15g0104trbRegister00, 0x5F}, {kCyv15g0104trbRegister01, 0x56}, {kCyv15g0104trbRegister02, 0x59},
    {kCyv15g0104trbRegister05, 0x5F}, {kCyv15g0104trbRegister06, 0x56}, {kCyv15g0104trbRegister07, 0x59},
};

namespace {

// Bit 0 of registers 0x00 and 0x01 follows the input rate, bit 0 of 0x06 the output rate.
const ChipRegisterValue g_cyv15g0104trbRegisterSDInSDOutValues[6] = {
    {kCyv15g0104trbRegister05, 0x00}, {kCyv15g0104trbRegister00, 0x40}, {kCyv15g0104trbRegister01, 0x50},
    {kCyv15g0104trbRegister06, 0x02}, {kCyv15g0104trbRegister02, 0x30}, {kCyv15g0104trbRegister07, 0x0A},
};
// The SD values 0x40, 0x50 and 0x02 with bit 0 set in all three.
const ChipRegisterValue g_cyv15g0104trbRegisterHDInHDOutValues[6] = {
    {kCyv15g0104trbRegister05, 0x00}, {kCyv15g0104trbRegister00, 0x41}, {kCyv15g0104trbRegister01, 0x51},
    {kCyv15g0104trbRegister06, 0x03}, {kCyv15g0104trbRegister02, 0x30}, {kCyv15g0104trbRegister07, 0x0A},
};
// Input bits clear (0x40, 0x50), output bit set (0x03).
const ChipRegisterValue g_cyv15g0104trbRegisterSDInHDOutValues[6] = {
    {kCyv15g0104trbRegister05, 0x00}, {kCyv15g0104trbRegister00, 0x40}, {kCyv15g0104trbRegister01, 0x50},
    {kCyv15g0104trbRegister06, 0x03}, {kCyv15g0104trbRegister02, 0x30}, {kCyv15g0104trbRegister07, 0x0A},
};
// Input bits set (0x41, 0x51), output bit clear (0x02).
const ChipRegisterValue g_cyv15g0104trbRegisterHDInSDOutValues[6] = {
    {kCyv15g0104trbRegister05, 0x00}, {kCyv15g0104trbRegister00, 0x41}, {kCyv15g0104trbRegister01, 0x51},
    {kCyv15g0104trbRegister06, 0x02}, {kCyv15g0104trbRegister02, 0x30}, {kCyv15g0104trbRegister07, 0x0A},
};

}  // namespace

// Has to keep the order of the mode enum: kSDInHDOut is 2, so its table is the third entry.
const ChipRegisterValue* const g_cyv15g0104trbModes[Cyv15g0104trb::kCyv15g0104trbModeCount] = {
    g_cyv15g0104trbRegisterSDInSDOutValues,
    g_cyv15g0104trbRegisterHDInHDOutValues,
    g_cyv15g0104trbRegisterSDInHDOutValues,
    g_cyv15g0104trbRegisterHDInSDOutValues,
};

}  // namespace com_velnor_kdt_Quarnheim
