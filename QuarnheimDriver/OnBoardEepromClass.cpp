// The board's 256-byte factory EEPROM image: model, serial number and calibration, checked by CRC.
#include "OnBoardEepromClass.h"

#include <string.h>

#include <IOKit/IOLib.h>

#include "Eeprom.h"

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr uint16_t kCrcSeed = 0x027B;
constexpr size_t kFormatLowOffset = 4;
constexpr size_t kRevisionOffset = 5;
constexpr uint8_t kFirstRevisionWithCodecTiming = 2;
constexpr uint8_t kDefaultCodecMemoryTiming = 0x20;
constexpr uint8_t kLowestCodecMemoryTiming = 4;
constexpr uint8_t kHighestCodecMemoryTiming = 64;

uint16_t littleEndianWord(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

OnBoardEepromClass::OnBoardEepromClass() : m_i2c(nullptr), m_address(0)
{
    memcpy(m_image, gk_defaultTable, sizeof(m_image));
}

void OnBoardEepromClass::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    m_i2c = i2c;
    m_address = address;
    readInformation(m_i2c, m_address);
    validateData();
}

void OnBoardEepromClass::setPowerStateOn()
{
    readInformation(m_i2c, m_address);
    validateData();
}

// The result of each byte's read is not examined: the CRC decides. A byte that could not be read reads as 0, so
// an unreadable EEPROM never passes for the image read before.
void OnBoardEepromClass::readInformation(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address)
{
    Eeprom window;
    window.init(i2c, address, kImageSize);
    for (size_t offset = 0; offset < kImageSize; ++offset) {
        m_image[offset] = 0;
        window.read(static_cast<uint8_t>(offset), &m_image[offset]);
    }
}

uint16_t OnBoardEepromClass::computeCrc(const uint8_t* image)
{
    uint16_t crc = kCrcSeed;
    for (size_t offset = 0; offset < kCrcOffset; offset += 2) {
        const uint16_t t = static_cast<uint16_t>((crc << 1) ^ littleEndianWord(&image[offset]));
        const uint16_t feedback = ((t >> 15) ^ (t >> 14) ^ (t >> 9) ^ (t >> 6)) & 1;
        crc = static_cast<uint16_t>(t + feedback);
    }
    return crc;
}

void OnBoardEepromClass::validateData()
{
    if (computeCrc(m_image) != littleEndianWord(&m_image[kCrcOffset])) {
        IOLog("Velnor Vortipak Driver: Onboard EEPROM CRC does not check.  Using neutral calibration.\n");
        memcpy(m_image, gk_defaultTable, sizeof(m_image));
    }
    const bool hasCodecTiming =
        m_image[kFormatLowOffset] != 0 || m_image[kRevisionOffset] >= kFirstRevisionWithCodecTiming;
    const uint8_t timing = m_image[kCodecMemoryTimingOffset];
    if (!hasCodecTiming || timing < kLowestCodecMemoryTiming || timing > kHighestCodecMemoryTiming) {
        m_image[kCodecMemoryTimingOffset] = kDefaultCodecMemoryTiming;
    }
}

}  // namespace com_velnor_kdt_Quarnheim
