// Register description of the 6-channel audio DAC (Pcm1602): addresses and masks by register index.
#include <ChipLibrary/Pcm1602Registers.h>

namespace com_velnor_kdt_ChipLibrary {

const char g_pcm1602FileName[] = "PCM1602.xml";
const char g_pcm1602SpecDate[] = "2005-07-01";

const uint32_t g_pcm1602RegisterOffsetArray[kPcm1602RegisterCount] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
};

// A zero read mask: the register reads back from the shadow. A zero write mask: read-only.
const uint8_t g_pcm1602RegisterReadMaskArray[kPcm1602RegisterCount] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x3F, 0x3F, 0x7F, 0xFF, 0xFF,
};

const uint8_t g_pcm1602RegisterWriteMaskArray[kPcm1602RegisterCount] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x3F, 0x3F, 0x7F, 0xFF, 0xFF,
};

}  // namespace com_velnor_kdt_ChipLibrary
