// The HDMI input's EDID EEPROM: checked against the EDID checksums and kept equal to the built-in image.
#include "HdmiEdidEeprom.h"

#include <string.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

namespace {

// Works on a copy of the EEPROM in m_image: init fills it, and the checks read only that copy.
// update patches the copy, recomputes both block checksums and writes all 256 bytes back, so init
// has to come first.
constexpr uint32_t kBlockSize = 128;
// Header, manufacturer, product, serial number, date and version.
constexpr uint32_t kIdentificationBytes = 20;
// The EEPROM's write cycle.
constexpr unsigned kWriteCycleMilliseconds = 10;

}  // namespace

HdmiEdidEeprom::HdmiEdidEeprom() : m_image() {}

void HdmiEdidEeprom::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    Eeprom::init(i2c, address, kSize);
    for (uint32_t offset = 0; offset < kSize; ++offset) {
        read(uint8_t(offset), &m_image[offset]);
    }
}

uint8_t HdmiEdidEeprom::checkSum(const uint8_t* data, uint32_t count)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum += data[i];
    }
    // Makes the block add up to 0 modulo 256: bytes summing to 0x1F0 leave 0xF0 in sum, and the
    // result is 0x10.
    return uint8_t(0 - sum);
}

bool HdmiEdidEeprom::isValid() const
{
    return m_image[kBlockSize - 1] == checkSum(m_image, kBlockSize - 1) &&
           m_image[kSize - 1] == checkSum(m_image + kBlockSize, kBlockSize - 1);
}

bool HdmiEdidEeprom::needUpdate() const
{
    // 128 - 1 - 20 = 107 bytes; the checksum is left out because it also covers the identification
    // bytes, which may differ.
    const uint32_t baseBody = kBlockSize - 1 - kIdentificationBytes;
    return memcmp(m_image + kIdentificationBytes, g_HL40HdmiEdidEeprom + kIdentificationBytes, baseBody) != 0 ||
           memcmp(m_image + kBlockSize, g_HL40HdmiEdidEeprom + kBlockSize, kBlockSize - 1) != 0;
}

uint32_t HdmiEdidEeprom::getStatus() const
{
    return !isValid() ? kInvalid : needUpdate() ? kValidButOlder : kCurrent;
}

void HdmiEdidEeprom::update()
{
    // Tested before anything is copied, since the copies below change the bytes the checksums
    // cover.
    if (!isValid()) {
        memcpy(m_image, g_HL40HdmiEdidEeprom, kIdentificationBytes);
    }
    memcpy(m_image + kIdentificationBytes, g_HL40HdmiEdidEeprom + kIdentificationBytes,
           kBlockSize - 1 - kIdentificationBytes);
    memcpy(m_image + kBlockSize, g_HL40HdmiEdidEeprom + kBlockSize, kBlockSize - 1);
    m_image[kBlockSize - 1] = checkSum(m_image, kBlockSize - 1);
    m_image[kSize - 1] = checkSum(m_image + kBlockSize, kBlockSize - 1);
    for (uint32_t offset = 0; offset < kSize; ++offset) {
        write(uint8_t(offset), m_image[offset]);
        // 256 waits of 10 ms add up to at least 2.56 seconds, so the caller must be able to block.
        IOSleep(kWriteCycleMilliseconds);
    }
}

}  // namespace com_velnor_kdt_Quarnheim
