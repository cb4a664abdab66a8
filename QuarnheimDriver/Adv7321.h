// The analog video encoder: a complete register image per output format (YCbCr or RGB), then the factory
// calibration of that output from the on-board EEPROM.
#pragma once

#include <stddef.h>

#include <ChipLibrary/Adv7321Registers.h>

#include "I2CRegisterChip.h"
#include "OnBoardEepromClass.h"

namespace com_velnor_kdt_Quarnheim {

// Composite output gains and offsets of one standard family (16-bit values least significant byte first). Packed:
// the records lie at any byte of the image.
struct __attribute__((packed)) OnBoardEepromOutCompositeCalibrationStruct {
    uint8_t a;
    uint16_t b;
    uint16_t c;
    uint16_t d;
    uint8_t e;
    uint8_t f;
};
static_assert(sizeof(OnBoardEepromOutCompositeCalibrationStruct) == 9);
static_assert(offsetof(OnBoardEepromOutCompositeCalibrationStruct, b) == 1 &&
              offsetof(OnBoardEepromOutCompositeCalibrationStruct, d) == 5 &&
              offsetof(OnBoardEepromOutCompositeCalibrationStruct, f) == 8);

struct __attribute__((packed)) OnBoardEepromOutComponentSdCalibrationStruct {
    uint8_t a;
    uint16_t b;
    uint16_t c;
};
static_assert(sizeof(OnBoardEepromOutComponentSdCalibrationStruct) == 5);

struct __attribute__((packed)) OnBoardEepromOutComponentHdCalibrationStruct {
    uint8_t a;
    uint16_t b;
    uint16_t c;
    uint16_t d;
};
static_assert(sizeof(OnBoardEepromOutComponentHdCalibrationStruct) == 7);

class Adv7321 : public I2CRegisterChip {
public:
    enum Adv7321FormatEnum : uint32_t {
        kFormatHd = 0,
        kFormatNtscJapan = 1,
        kFormatNtsc = 2,
        kFormatPal = 3,
        kFormatCount = 4,
    };
    static constexpr uint32_t kFormatTableSize = com_velnor_kdt_ChipLibrary::kAdv7321RegisterCount;

    Adv7321();

    // Keeps the bus and the calibration records; programs nothing.
    void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, OnBoardEepromClass* eeprom);
    // A format out of range is logged and written nowhere, but still recorded.
    void setFormat(uint32_t format, bool rgb);
    void setPowerStateOn() { setFormat(m_format, m_rgb); }
    uint32_t getFormat() const { return m_format; }
    bool isRgb() const { return m_rgb; }

private:
    void calibrateComposite(const OnBoardEepromOutCompositeCalibrationStruct* record);
    void calibrateComponentSd(const OnBoardEepromOutComponentSdCalibrationStruct* record);
    void calibrateComponentHd(const OnBoardEepromOutComponentHdCalibrationStruct* record);
    // Reads the register back from the chip, then writes (old AND keep) OR bits.
    void merge(uint32_t index, uint16_t keep, uint16_t bits);

    uint32_t m_format;
    bool m_rgb;
    // By format: the composite record of the SD formats and the component record of every format.
    const OnBoardEepromOutCompositeCalibrationStruct* m_composite[kFormatCount];
    const OnBoardEepromOutComponentSdCalibrationStruct* m_componentSd[kFormatCount];
    const OnBoardEepromOutComponentHdCalibrationStruct* m_componentHd;
};

extern const ChipRegisterValue g_adv7321RegisterResetValues[22];
extern const ChipRegisterValue g_adv7321FormatHd[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatHdRgb[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatJap[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatJapRgb[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatNtsc[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatNtscRgb[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatPal[Adv7321::kFormatTableSize];
extern const ChipRegisterValue g_adv7321FormatPalRgb[Adv7321::kFormatTableSize];

}  // namespace com_velnor_kdt_Quarnheim
