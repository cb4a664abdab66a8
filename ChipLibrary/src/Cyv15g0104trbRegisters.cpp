// Register description of the SDI serializer/deserializer (Cyv15g0104trb): addresses and masks by register index.
#include <ChipLibrary/Cyv15g0104trbRegisters.h>

namespace com_velnor_kdt_ChipLibrary {

const char g_cyv15g0104trbFileName[] = "CYV15G0104TRB.xml";
const char g_cyv15g0104trbSpecDate[] = "2005-07-08";

const uint32_t g_cyv15g0104trbRegisterOffsetArray[kCyv15g0104trbRegisterCount] = {
    0x00, 0x01, 0x02, 0x05, 0x06, 0x07,
};

// A zero read mask: the register reads back from the shadow. A zero write mask: read-only.
const uint8_t g_cyv15g0104trbRegisterReadMaskArray[kCyv15g0104trbRegisterCount] = {
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
};

const uint8_t g_cyv15g0104trbRegisterWriteMaskArray[kCyv15g0104trbRegisterCount] = {
    0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F,
};

}  // namespace com_velnor_kdt_ChipLibrary
