// The HDMI transmitter: boot-up image, per-timing images with an RGB variant,
// audio clock regeneration, audio channel layout and 3D signalling through its
// packet memory.
#include "Ad9889b_hdmi.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::RegisterAccessParameters;

namespace {

const ChipRules kRules = {"Ad9889b_hdmi", "Ad9889b_hdmi", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          true,           true,           false, false,
                          false,          true};

constexpr uint32_t kFormat3dTopBottom = 6;
constexpr uint32_t kFormat3dSideBySide = 8;
constexpr uint16_t kPacketEnableBit = 0x02;
constexpr uint16_t kHotPlugBit = 0x40;
constexpr uint16_t kPowerDownBit = 0x40;
constexpr uint16_t kChannelFieldKeep = 0x1F;

// What an RGB mode changes in the YCbCr tables: RGB 4:4:4 output and an AVI
// InfoFrame saying RGB.
struct RgbAlteration {
    // A record for `address` gets (value AND andMask) OR orMask.
    uint32_t address;
    uint32_t andMask;
    uint32_t orMask;
};
// Clears bits 6 and 7 of 0x16, sets bit 0 of 0x3B and clears bits 4 and 5 of 0x45.
constexpr RgbAlteration kRgbAlterations[] = {{0x16, 0x3F, 0}, {0x3B, 0xFF, 0x01}, {0x45, 0xCF, 0}};

// Channel count, then register 0x50's channel field and register 0x51's layout.
struct ChannelLayout {
    int count;
    uint16_t field;
    uint16_t layout;
};
// The field is the channel count less one in bits 5 to 7: 6 channels give 5 << 5 = 0xA0.
constexpr ChannelLayout kChannelLayouts[] = {{2, 0x20, 0x00}, {4, 0x60, 0x03}, {6, 0xA0, 0x0B}, {8, 0xE0, 0x13}};

// Changes the caller's record in place. The addresses in the list differ, so at most one row
// applies; a record for another address passes unchanged.
void alterForRgb(RegisterAccessParameters* record)
{
    for (const RgbAlteration& alteration : kRgbAlterations) {
        if (record->address == alteration.address) {
            record->value = (record->value & alteration.andMask) | alteration.orMask;
        }
    }
}

}  // namespace

Ad9889b_hdmi::Ad9889b_hdmi()
    : I2CRegisterChip(kRules, g_ad9889b_hdmiFileName, g_ad9889b_hdmiSpecDate, g_ad9889b_hdmiRegisterOffsetArray,
                      kAd9889b_hdmiRegisterCount),
      m_i2c(nullptr),
      m_packetMemoryAddress(0)
{
    setMasks(g_ad9889b_hdmiRegisterReadMaskArray, g_ad9889b_hdmiRegisterWriteMaskArray);
    applyResetValues(g_ad9889bHdmiRegisterResetValues, 48);
}

// The bus and packet address are kept here because writePacket() goes to the bus directly, past
// the register access of the base class. The boot-up image comes last, once the bus is attached.
void Ad9889b_hdmi::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, uint8_t packetMemoryAddress)
{
    attachBus(i2c, address);
    m_i2c = i2c;
    m_packetMemoryAddress = packetMemoryAddress;
    setPowerStateOn();
}

void Ad9889b_hdmi::setPowerStateOn()
{
    writeTable(g_ad9889bHdmiRegisterBootUpTable.records, g_ad9889bHdmiRegisterBootUpTable.count);
}

// The two halves are checked separately: a bad video mode is logged and the audio table is still
// written, and a bad audio mode leaves the video mode just written in place.
void Ad9889b_hdmi::setMode(uint32_t videoMode, uint32_t audioMode)
{
    if (videoMode >= kVideoModeCount) {
        IOLog("Invalid video mode switch on Ad9889b_hdmi.\n");
    } else {
        writeVideoMode(videoMode);
    }
    if (audioMode >= kAudioModeCount) {
        IOLog("Invalid audio mode switch on Ad9889b_hdmi.\n");
        return;
    }
    writeTable(g_Ad9889bHdmiAudioMode[audioMode].records, g_Ad9889bHdmiAudioMode[audioMode].count);
}

void Ad9889b_hdmi::writeVideoMode(uint32_t videoMode)
{
    const RegisterAccessTable& table = g_Ad9889bHdmiVideoMode[videoMode];
    bool rgb = videoMode % 2 == 0;
    for (uint32_t i = 0; i < table.count; ++i) {
        // A copy, so that the RGB changes never reach the shared constant table.
        RegisterAccessParameters record = table.records[i];
        if (rgb) {
            alterForRgb(&record);
        }
        write(&record);
    }
}

// An unsupported format is refused before a register is touched. Disabling sets the format to 0,
// so that neither packet is written and just the enable bit is cleared.
bool Ad9889b_hdmi::enable3dDisplay(bool enable, uint32_t format)
{
    if (!enable) {
        format = 0;
    } else if (format != kFormat3dTopBottom && format != kFormat3dSideBySide) {
        return false;
    }
    uint16_t control = 0;
    read(kAd9889b_hdmiRegister44, &control);
    // The packet goes in before the enable bit, so that turning signalling on does not send old
    // packet contents.
    if (format == kFormat3dTopBottom) {
        writePacket(g_ad9889bHdmi_3dTopBottom);
    } else if (format == kFormat3dSideBySide) {
        writePacket(g_ad9889bHdmi_3dSideBySide);
    }
    // With 0x79 read, enabling writes 0x7B; disabling turns 0x7B back into 0x79.
    write(kAd9889b_hdmiRegister44, (control & ~kPacketEnableBit) | (enable ? kPacketEnableBit : 0));
    return true;
}

// The packet memory is a second I2C device without a shadow: one byte per
// write.
void Ad9889b_hdmi::writePacket(const uint8_t* bytes)
{
    // `bytes` must hold kInfoFrameSize bytes, which land at offsets 0 to 9. init() must have run,
    // since m_i2c is null until then.
    for (uint32_t i = 0; i < kInfoFrameSize; ++i) {
        uint8_t byte = bytes[i];
        m_i2c->write(m_packetMemoryAddress, static_cast<uint8_t>(i), &byte, 1);
    }
}

void Ad9889b_hdmi::setAudioChannel(int count)
{
    uint16_t field = 0;
    uint16_t layout = 0;
    read(kAd9889b_hdmiRegister50, &field);
    read(kAd9889b_hdmiRegister51, &layout);
    // A count without a row leaves both values as read, and they are written back unchanged. For 6
    // channels a field of 0x05 becomes 0xA5, while the layout register is replaced whole by 0x0B.
    for (const ChannelLayout& row : kChannelLayouts) {
        if (row.count == count) {
            field = (field & kChannelFieldKeep) | row.field;
            layout = row.layout;
        }
    }
    write(kAd9889b_hdmiRegister50, field);
    write(kAd9889b_hdmiRegister51, layout);
}

// Not a plain query: each call also rewrites the power register to match the hot-plug bit, so
// polling it is what makes the power state follow the monitor.
bool Ad9889b_hdmi::isSystemPoweredOn()
{
    uint16_t status = 0;
    uint16_t power = 0;
    read(kAd9889b_hdmiRegister42, &status);
    read(kAd9889b_hdmiRegister41, &power);
    bool hotPlug = (status & kHotPlugBit) != 0;
    // With 0x10 read, a monitor present gives 0x10 and none gives 0x50.
    write(kAd9889b_hdmiRegister41, (power & ~kPowerDownBit) | (hotPlug ? 0 : kPowerDownBit));
    return hotPlug;
}

}  // namespace com_velnor_kdt_Quarnheim
