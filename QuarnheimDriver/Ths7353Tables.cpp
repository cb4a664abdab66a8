// The amplifier's modes: the bytes of its registers 0x01, 0x02 and 0x03.
#include "Ths7353.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

// Holds three register bytes per mode, which Ths7353::setMode writes in channel order, first byte
// to register index 0.
const uint8_t g_ths7353RegisterSDInCVBS[3] = {0x2D, 0x2D, 0x2C};
const uint8_t g_ths7353RegisterSDInYUV[3] = {0x05, 0x04, 0x04};
const uint8_t g_ths7353RegisterSDInYC[3] = {0x2D, 0x2D, 0x2C};
const uint8_t g_ths7353RegisterSDOutYUV[3] = {0x03, 0x02, 0x02};
const uint8_t g_ths7353RegisterSDOutCVBSYC[3] = {0x0B, 0x0B, 0x0A};
const uint8_t g_ths7353RegisterHDInYUV[3] = {0x95, 0x94, 0x94};
const uint8_t g_ths7353RegisterHDOutYUV[3] = {0xD3, 0xD2, 0xD2};
const uint8_t g_ths7353RegisterHDOutDisable[3] = {0x00, 0x00, 0x00};

}  // namespace

// Indexed by Ths7353ModeEnum, so rows must keep the enum's order: mode 5, kHDInYUV, finds 0x95,
// 0x94, 0x94. The pointers refer to static arrays, so they stay valid while the driver is loaded.
const uint8_t* const g_ths7353Modes[Ths7353::kThs7353ModeCount] = {
    g_ths7353RegisterSDInCVBS,   g_ths7353RegisterSDInYUV,  g_ths7353RegisterSDInYC,
    g_ths7353RegisterSDOutYUV,   g_ths7353RegisterSDOutCVBSYC, g_ths7353RegisterHDInYUV,
    g_ths7353RegisterHDOutYUV,   g_ths7353RegisterHDOutDisable,
};

}  // namespace com_velnor_kdt_Quarnheim
