// A video amplifier/filter: eight fixed modes of its three channels.
#pragma once

#include <ChipLibrary/Ths7353Registers.h>

#include "I2CRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class Ths7353 : public I2CRegisterChip {
public:
    enum Ths7353ModeEnum : uint32_t {
        kSDInCVBS = 0,
        kSDInYUV = 1,
        kSDInYC = 2,
        kSDOutYUV = 3,
        kSDOutCVBSYC = 4,
        kHDInYUV = 5,
        kHDOutYUV = 6,
        kHDOutDisable = 7,
        kThs7353ModeCount = 8,
    };

    Ths7353();

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    void setMode(uint32_t mode);
    void setPowerStateOn() { setMode(m_mode); }
    uint32_t getMode() const { return m_mode; }

private:
    uint32_t m_mode;
};

// The bytes of channels 1 to 3 for each mode.
extern const uint8_t* const g_ths7353Modes[Ths7353::kThs7353ModeCount];

}  // namespace com_velnor_kdt_Quarnheim
