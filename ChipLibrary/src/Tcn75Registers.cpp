// Register description of the temperature sensor (Tcn75): addresses and masks by register index.
#include <ChipLibrary/Tcn75Registers.h>

namespace com_velnor_kdt_ChipLibrary {

const char g_tcn75FileName[] = "TCN75.xml";
const char g_tcn75SpecDate[] = "1997-09-10";

const uint32_t g_tcn75RegisterOffsetArray[kTcn75RegisterCount] = {
    0x00, 0x01, 0x02, 0x03,
};

// A zero read mask: the register reads back from the shadow. A zero write mask: read-only.
const uint16_t g_tcn75RegisterReadMaskArray[kTcn75RegisterCount] = {
    0xFFFF, 0x00FF, 0xFFFF, 0xFFFF,
};

const uint16_t g_tcn75RegisterWriteMaskArray[kTcn75RegisterCount] = {
    0x0000, 0x00FF, 0xFFFF, 0xFFFF,
};

}  // namespace com_velnor_kdt_ChipLibrary
