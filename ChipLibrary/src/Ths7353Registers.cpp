// Register description of the video amplifier/filter (Ths7353): addresses and masks by register index.
#include <ChipLibrary/Ths7353Registers.h>

namespace com_velnor_kdt_ChipLibrary {

const char g_ths7353FileName[] = "THS7353.xml";
const char g_ths7353SpecDate[] = "2005-06-24";

const uint32_t g_ths7353RegisterOffsetArray[kThs7353RegisterCount] = {
    0x01, 0x02, 0x03,
};

// A zero read mask: the register reads back from the shadow. A zero write mask: read-only.
const uint8_t g_ths7353RegisterReadMaskArray[kThs7353RegisterCount] = {
    0xFF, 0xFF, 0xFF,
};

const uint8_t g_ths7353RegisterWriteMaskArray[kThs7353RegisterCount] = {
    0xFF, 0xFF, 0xFF,
};

}  // namespace com_velnor_kdt_ChipLibrary
