// The HDMI receiver: a boot-up image and eleven timing images, an RGB-input adjustment and an audio FIFO reset.
#pragma once

#include <ChipLibrary/Ad9398Registers.h>

#include "I2CRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class Ad9398 : public I2CRegisterChip {
public:
    enum Ad9398ModeEnum : uint32_t {
        kBootUp = 0,
        k480i = 1,
        k480p = 2,
        k576i = 3,
        k576p = 4,
        k1080i_50 = 5,
        k1080i_60 = 6,
        k720p_50 = 7,
        k720p_60 = 8,
        k1080p_24 = 9,
        k1080p_25 = 10,
        k1080p_30 = 11,
        kAd9398ModeCount = 12,
    };

    Ad9398();

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    // An RGB source gets the image with bit 1 of register 0x34 set.
    void setMode(uint32_t mode, bool rgb);
    void setPowerStateOn() { setMode(m_mode, m_rgb); }
    void resetAudioFIFO();

private:
    uint32_t m_mode;
    bool m_rgb;
};

extern const ChipRegisterValue g_Ad9398RegisterResetValues[41];
extern const RegisterAccessTable g_Ad9398HdmiMode[Ad9398::kAd9398ModeCount];
// The receiver mode of each capture standard; kAd9398ModeCount for none.
extern const uint32_t g_HDMIInputModeLookup[40];

}  // namespace com_velnor_kdt_Quarnheim
