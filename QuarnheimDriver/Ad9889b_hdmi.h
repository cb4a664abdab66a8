// The HDMI transmitter: boot-up image, per-timing images with an RGB variant,
// audio clock regeneration, audio channel layout and 3D signalling through its
// packet memory.
#pragma once

#include <ChipLibrary/Ad9889b_hdmiRegisters.h>

#include "I2CRegisterChip.h"

namespace com_velnor_kdt_Quarnheim {

class Ad9889b_hdmi : public I2CRegisterChip {
public:
    static constexpr uint32_t kVideoModeCount = 22;
    static constexpr uint32_t kAudioModeCount = 2;
    static constexpr uint32_t kInfoFrameSize = 10;

    Ad9889b_hdmi();

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, uint8_t packetMemoryAddress);
    void setPowerStateOn();
    // Even video modes are the RGB variants of the odd ones; a mode out of range
    // keeps that half as it was.
    void setMode(uint32_t videoMode, uint32_t audioMode);
    // Only top-and-bottom (6) and side-by-side (8) can be signalled; disabling
    // takes any format.
    bool enable3dDisplay(bool enable, uint32_t format);
    void setAudioChannel(int count);
    // Powers the transmitter down while no monitor is attached; returns the
    // hot-plug state.
    bool isSystemPoweredOn();

private:
    void writeVideoMode(uint32_t videoMode);
    void writePacket(const uint8_t* bytes);

    com_velnor_kdt_DriverHelpers::I2CInterface* m_i2c;
    uint8_t m_packetMemoryAddress;
};

extern const ChipRegisterValue g_ad9889bHdmiRegisterResetValues[48];
extern const RegisterAccessTable g_ad9889bHdmiRegisterBootUpTable;
extern const RegisterAccessTable g_Ad9889bHdmiVideoMode[Ad9889b_hdmi::kVideoModeCount];
extern const RegisterAccessTable g_Ad9889bHdmiAudioMode[Ad9889b_hdmi::kAudioModeCount];
extern const uint8_t g_ad9889bHdmi_3dTopBottom[Ad9889b_hdmi::kInfoFrameSize];
extern const uint8_t g_ad9889bHdmi_3dSideBySide[Ad9889b_hdmi::kInfoFrameSize];

}  // namespace com_velnor_kdt_Quarnheim
