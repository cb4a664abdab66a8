// The HDMI receiver: a boot-up image and eleven timing images, an RGB-input adjustment and an audio FIFO reset.
#include "Ad9398.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

namespace {

const ChipRules kRules = {"Ad9398", "Ad9398", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          true,     true,     false, false, false, true};

constexpr uint32_t kInputFormatRegister = 0x34;
constexpr uint32_t kRgbInputBit = 0x02;
constexpr uint16_t kAudioFifoResetBits = 0x06;

}  // namespace

// Starts in boot-up mode without RGB, so setPowerStateOn() before the first accepted setMode()
// writes the boot-up image.
Ad9398::Ad9398()
    : I2CRegisterChip(kRules, g_ad9398FileName, g_ad9398SpecDate, g_ad9398RegisterOffsetArray,
                      kAd9398RegisterCount),
      m_mode(kBootUp), m_rgb(false)
{
    setMasks(g_ad9398RegisterReadMaskArray, g_ad9398RegisterWriteMaskArray);
    applyResetValues(g_Ad9398RegisterResetValues, 41);
}

void Ad9398::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    attachBus(i2c, address);
}

void Ad9398::setMode(uint32_t mode, bool rgb)
{
    // A refused mode leaves m_mode and m_rgb alone, so setPowerStateOn() goes on repeating the
    // last accepted one.
    if (mode >= kAd9398ModeCount) {
        IOLog("Invalid mode switch on Ad9398.\n");
        return;
    }
    m_mode = mode;
    m_rgb = rgb;
    const RegisterAccessTable& table = g_Ad9398HdmiMode[mode];
    for (uint32_t i = 0; i < table.count; ++i) {
        // Works on a copy: the table is shared and constant, and the RGB bit must not stick to a
        // later YCbCr set-up.
        RegisterAccessParameters record = table.records[i];
        if (rgb && record.address == kInputFormatRegister) {
            record.value |= kRgbInputBit;
        }
        write(&record);
    }
}

void Ad9398::resetAudioFIFO()
{
    uint16_t value = 0;
    read(kAd9398Register59, &value);
    // Bits 1 and 2 are raised, then dropped, with the other bits as read: 0x41 goes to 0x47 and
    // back to 0x41. The second write ends the reset.
    write(kAd9398Register59, value | kAudioFifoResetBits);
    write(kAd9398Register59, value & ~kAudioFifoResetBits);
}

}  // namespace com_velnor_kdt_Quarnheim
