// The HDMI input's EDID EEPROM: checked against the EDID checksums and kept equal to the built-in image.
#pragma once

#include "Eeprom.h"

namespace com_velnor_kdt_Quarnheim {

class HdmiEdidEeprom : public Eeprom {
public:
    static constexpr uint32_t kSize = 256;

    enum StatusEnum : uint32_t { kInvalid = 0, kValidButOlder = 1, kCurrent = 2 };

    HdmiEdidEeprom();

    // Reads the whole EEPROM into the image.
    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address);
    static uint8_t checkSum(const uint8_t* data, uint32_t count);
    bool isValid() const;
    bool needUpdate() const;
    uint32_t getStatus() const;
    // Rewrites the EEPROM from the built-in image; a valid EEPROM keeps its identification bytes.
    void update();
    const uint8_t* getImage() const { return m_image; }

private:
    uint8_t m_image[kSize];
};

extern const uint8_t g_HL40HdmiEdidEeprom[HdmiEdidEeprom::kSize];

}  // namespace com_velnor_kdt_Quarnheim
