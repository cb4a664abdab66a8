// A video amplifier/filter: eight fixed modes of its three channels.
#include "Ths7353.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

// The amplifiers take the chip's byte as it is: no merge with the shadow, and a zero mask still reaches it.
const ChipRules kRules = {"Ths7353", "Ths7353", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          false,     true,      false, true, true, false};

}  // namespace

Ths7353::Ths7353()
    : I2CRegisterChip(kRules, g_ths7353FileName, g_ths7353SpecDate, g_ths7353RegisterOffsetArray,
                      kThs7353RegisterCount, false),
      m_mode(kSDInCVBS)
{
    setMasks(g_ths7353RegisterReadMaskArray, g_ths7353RegisterWriteMaskArray);
}

void Ths7353::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    attachBus(i2c, address);
}

void Ths7353::setMode(uint32_t mode)
{
    if (mode >= kThs7353ModeCount) {
        IOLog("Ths7353::setMode Invalid mode switch. Trying mode %d\n", mode);
        return;
    }
    m_mode = mode;
    for (uint32_t channel = 0; channel < kThs7353RegisterCount; ++channel) {
        write(channel, g_ths7353Modes[mode][channel]);
    }
}

}  // namespace com_velnor_kdt_Quarnheim
