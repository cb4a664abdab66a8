// Register description of the sync separator (El4511): addresses and masks by register index.
#include <ChipLibrary/El4511Registers.h>

namespace com_velnor_kdt_ChipLibrary {

const char g_el4511FileName[] = "EL4511.xml";
const char g_el4511SpecDate[] = "2005-07-21";

const uint32_t g_el4511RegisterOffsetArray[kEl4511RegisterCount] = {
    0x01, 0x02, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09, 0x0D, 0x0E, 0x10,
};

// A zero read mask: the register reads back from the shadow. A zero write mask: read-only.
const uint8_t g_el4511RegisterReadMaskArray[kEl4511RegisterCount] = {
    0xF8, 0x32, 0xFF, 0xFF, 0xC0, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x18,
};

const uint8_t g_el4511RegisterWriteMaskArray[kEl4511RegisterCount] = {
    0xF8, 0x32, 0xFF, 0xFF, 0xC0, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00,
};

}  // namespace com_velnor_kdt_ChipLibrary
