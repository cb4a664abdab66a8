// The board's 256-byte factory EEPROM image: model, serial number and calibration, checked by CRC.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <DriverHelpers/I2CInterface.h>

namespace com_velnor_kdt_Quarnheim {

// Readers keep pointers into the image, so it never moves: it is refreshed in place at every power-up, and
// replaced by the built-in neutral image when its CRC does not check.
class OnBoardEepromClass {
public:
    static constexpr size_t kImageSize = 256;
    static constexpr size_t kModelTextOffset = 12;
    static constexpr size_t kModelTextLength = 16;
    static constexpr size_t kSerialTextOffset = 212;
    static constexpr size_t kSerialTextLength = 8;
    static constexpr size_t kCodecMemoryTimingOffset = 228;
    static constexpr size_t kCrcOffset = 254;

    OnBoardEepromClass();
    OnBoardEepromClass(const OnBoardEepromClass&) = delete;
    OnBoardEepromClass& operator=(const OnBoardEepromClass&) = delete;

    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    void setPowerStateOn();
    void readInformation(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    void validateData();

    const uint8_t* getImage() const { return m_image; }
    // A calibration record at that byte of the image, or null without an EEPROM.
    template <class Record>
    static const Record* recordAt(const OnBoardEepromClass* eeprom, size_t offset)
    {
        return eeprom ? reinterpret_cast<const Record*>(eeprom->getImage() + offset) : nullptr;
    }

    // The CRC of bytes 0 to 253 that the factory stores at bytes 254-255.
    static uint16_t computeCrc(const uint8_t* image);

private:
    com_velnor_kdt_DriverHelpers::I2CInterface* m_i2c;
    uint8_t m_address;
    uint8_t m_image[kImageSize];
};

// The neutral image used when the EEPROM's CRC does not check.
extern const uint8_t gk_defaultTable[OnBoardEepromClass::kImageSize];

}  // namespace com_velnor_kdt_Quarnheim
