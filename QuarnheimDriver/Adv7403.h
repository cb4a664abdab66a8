// The analog video decoder: complete set-up for a standard, input source, black level and AGC, the factory
// calibration from the on-board EEPROM, and the proc amp.
#pragma once

#include <stddef.h>

#include <IOKit/IOReturn.h>

#include <ChipLibrary/Adv7403Registers.h>
#include <DriverHelpers/VideoStandards.h>

#include <QuarnheimDriver/HL40UserSettings.h>
#include "I2CRegisterChip.h"
#include "OnBoardEepromClass.h"

namespace com_velnor_kdt_Quarnheim {

// Composite and Y/C calibration of one standard family, in the EEPROM image (16-bit values least significant
// byte first). Packed: the records lie at any byte of the image.
struct __attribute__((packed)) OnBoardEepromInCompositeCalibrationStruct {
    uint8_t contrastScaleAgcOn;
    // Signed, unlike the scale before it: a stored byte of 0xFF reads as -1, so an offset can
    // correct in either direction.
    int8_t brightnessOffsetAgcOn;
    int8_t hueOffsetAgcOn;
    uint8_t reserved[5];
    // Stored as the bytes 34 12, this field reads as 0x1234 on a little-endian host. Read it
    // through the packed struct and not through a plain uint16_t pointer, since the record may
    // start at an odd address.
    uint16_t chromaGainComposite;
    uint8_t lumaGainLow;
    uint8_t lumaGainHigh;
    int8_t brightnessOffsetAgcOff;
    int8_t hueOffsetAgcOff;
    uint16_t chromaGainYC;
};
// The struct is laid over raw EEPROM bytes, so an inserted or resized field would misread what
// follows it. The sum is 3 single bytes + 5 reserved = 8, gains up to 12, two offsets up to 14,
// and the last gain ends at 16.
static_assert(sizeof(OnBoardEepromInCompositeCalibrationStruct) == 16);
static_assert(offsetof(OnBoardEepromInCompositeCalibrationStruct, chromaGainComposite) == 8 &&
              offsetof(OnBoardEepromInCompositeCalibrationStruct, brightnessOffsetAgcOff) == 12 &&
              offsetof(OnBoardEepromInCompositeCalibrationStruct, chromaGainYC) == 14);

struct __attribute__((packed)) OnBoardEepromInComponentCalibrationStruct {
    uint16_t yGain;
    uint16_t uGain;
    uint16_t vGain;
    uint16_t unused;
};
static_assert(sizeof(OnBoardEepromInComponentCalibrationStruct) == 8);

// The values are row numbers of g_aulADV7403InitTable: composite, Y/C and component for NTSC (0 to
// 2), the same order for PAL (3 to 5), then one row for HD. Reordering them means moving the table
// rows too.
enum E740xResTableIndex : uint32_t {
    kE740xNtscComposite = 0,
    kE740xNtscYC = 1,
    kE740xNtscComponent = 2,
    kE740xPalComposite = 3,
    kE740xPalYC = 4,
    kE740xPalComponent = 5,
    kE740xHdComponent = 6,
    kE740xResTableIndexCount = 7,
};

class Adv7403 : public I2CRegisterChip {
public:
    Adv7403();

    virtual void init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address,
                      OnBoardEepromClass* eeprom);
    // Power-on and input enabling share SetupChip, so a change there affects both.
    IOReturn setPowerStateOn() { return SetupChip(); }
    IOReturn EnableInputs() { return SetupChip(); }

    // AnalogVideoInput tests this result and sends the same source again on a later pass after a
    // failure, so errors must be returned and a repeated call must work.
    IOReturn SetVideoSource(uint32_t source);
    IOReturn SetVideoStandard(uint32_t standard);
    IOReturn SetBlackLevel(uint32_t level);
    IOReturn SetHue(uint16_t value);
    IOReturn SetBrightness(uint16_t value);
    IOReturn SetContrast(uint16_t value);
    IOReturn SetSaturation(uint16_t value);
    IOReturn SetAGC(bool on);
    bool IsVideoSignalPresent();

    // Static, so the row depends on the two arguments alone and not on the standard or source held
    // in the object.
    static E740xResTableIndex resTableIndex(uint32_t standard, uint32_t source);

protected:
    void log(Event event, Access access, uint32_t index, uint32_t address, uint32_t value) override;

private:
    IOReturn SetupChip();
    IOReturn ProgramRegisters(E740xResTableIndex index);
    IOReturn ApplyMagicalSequence(E740xResTableIndex index);
    IOReturn ProgramHdLineLock();
    IOReturn ProgramBlackLevel(uint32_t level);
    IOReturn SetActiveCalibration(uint32_t standard);
    IOReturn ResetCvbsYcCalibrationValues(E740xResTableIndex index);
    IOReturn SetCvbsYcAgcOffCalibration(const OnBoardEepromInCompositeCalibrationStruct* record);
    IOReturn SetComponentCalibration(const OnBoardEepromInComponentCalibrationStruct* record);
    IOReturn ApplyProcAmp();
    IOReturn SetComponentYGain(int32_t y);
    IOReturn SetComponentUVGain(int32_t u, int32_t v);
    // Writes one register, logging `failure` after the chip's own line; false when the write failed.
    bool writeRegister(uint32_t index, uint16_t value, const char* failure = nullptr);
    bool isComposite() const;
    bool isPalFamily() const;
    bool isHighDefinitionWidth() const;

    uint32_t m_standard;
    uint32_t m_source;
    uint32_t m_blackLevel;
    bool m_agc;
    // Not owned: the class declares no destructor that would free the records, so the memory
    // behind these pointers must stay valid while they are in use.
    const OnBoardEepromInCompositeCalibrationStruct* m_compositePal;
    const OnBoardEepromInCompositeCalibrationStruct* m_compositeNtsc;
    const OnBoardEepromInCompositeCalibrationStruct* m_compositeNtscJapan;
    const OnBoardEepromInComponentCalibrationStruct* m_componentPal;
    const OnBoardEepromInComponentCalibrationStruct* m_componentNtsc;
    const OnBoardEepromInComponentCalibrationStruct* m_componentNtscJapan;
    const OnBoardEepromInComponentCalibrationStruct* m_componentHd;
    // int32_t leaves room to combine an 8-bit calibration value with a 16-bit setting: 255 * 65535
    // = 16711425 still fits.
    int32_t m_contrastScale;
    int32_t m_brightnessOffset;
    int32_t m_hueOffset;
    int32_t m_cbScale;
    int32_t m_crScale;
    // Narrower than the int32_t parameters of the gain setters: only 0 to 65535 can be kept, and
    // 65536 would turn into 0.
    uint16_t m_yGain;
    uint16_t m_uGain;
    uint16_t m_vGain;
    int32_t m_hue;
    int32_t m_brightness;
    int32_t m_contrast;
    int32_t m_saturation;
};

// A const object at namespace scope is local to its source file by default; extern makes the
// definitions visible to the other files.
extern const ChipRegisterValue g_adv7403RegisterResetValues[192];
// One row per E740xResTableIndex, one byte per register. A new enumerator that raises the count
// also needs its own row of data, because missing initializers become zeros.
extern const uint8_t g_aulADV7403InitTable[kE740xResTableIndexCount][com_velnor_kdt_ChipLibrary::kAdv7403RegisterCount];
extern const uint8_t g_aulADV7403RegForcedBits[com_velnor_kdt_ChipLibrary::kAdv7403RegisterCount];
extern const uint32_t g_akHdPllRegValue[40][3];

}  // namespace com_velnor_kdt_Quarnheim
