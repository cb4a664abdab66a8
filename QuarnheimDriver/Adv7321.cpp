// The analog video encoder: a complete register image per output format (YCbCr or RGB), then the factory
// calibration of that output from the on-board EEPROM.
#include "Adv7321.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

const ChipRules kRules = {"Adv7321", "Adv7321", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          true,      true,      false, false, false, true};

// The EEPROM image offsets of the calibration records.
constexpr size_t kCompositePal = 116;
constexpr size_t kCompositeNtsc = 128;
constexpr size_t kCompositeNtscJapan = 140;
// The records have gaps between them: composite ones lie 12 bytes apart and take 9, SD component
// ones lie 8 apart and take 5.
constexpr size_t kComponentSdPal = 152;
constexpr size_t kComponentSdNtsc = 160;
constexpr size_t kComponentSdNtscJapan = 168;
constexpr size_t kComponentHd = 176;

// By format, YCbCr then RGB.
const ChipRegisterValue* const kFormatTables[Adv7321::kFormatCount][2] = {
    {g_adv7321FormatHd, g_adv7321FormatHdRgb},
    {g_adv7321FormatJap, g_adv7321FormatJapRgb},
    {g_adv7321FormatNtsc, g_adv7321FormatNtscRgb},
    {g_adv7321FormatPal, g_adv7321FormatPalRgb},
};

// The two low bits of a 10-bit calibration value, placed at `shift`; the eight high bits have a register of
// their own.
uint16_t lowBits(uint16_t value, int shift)
{
    // For 0x2A7 the low bits are 3, which at shift 4 gives 0x30; highBits() returns the remaining
    // 0xA9.
    return uint16_t((value & 3) << shift);
}

uint16_t highBits(uint16_t value)
{
    // The mask drops whatever the 16-bit record field holds above bit 9.
    return uint16_t((value >> 2) & 0xFF);
}

}  // namespace

// Starts as NTSC in YCbCr, which setPowerStateOn() writes if no format was set. The calibration
// pointers stay null until init(), and a null record is skipped.
Adv7321::Adv7321()
    : I2CRegisterChip(kRules, g_adv7321FileName, g_adv7321SpecDate, g_adv7321RegisterOffsetArray,
                      kAdv7321RegisterCount),
      m_format(kFormatNtsc), m_rgb(false), m_composite{}, m_componentSd{}, m_componentHd(nullptr)
{
    setMasks(g_adv7321RegisterReadMaskArray, g_adv7321RegisterWriteMaskArray);
    applyResetValues(g_adv7321RegisterResetValues, 22);
}

void Adv7321::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, OnBoardEepromClass* eeprom)
{
    attachBus(i2c, address);
    using Composite = OnBoardEepromOutCompositeCalibrationStruct;
    using ComponentSd = OnBoardEepromOutComponentSdCalibrationStruct;
    // The kFormatHd slots of both arrays stay null: HD has no composite record, and its component
    // record has a type and member of its own.
    m_composite[kFormatPal] = OnBoardEepromClass::recordAt<Composite>(eeprom, kCompositePal);
    m_composite[kFormatNtsc] = OnBoardEepromClass::recordAt<Composite>(eeprom, kCompositeNtsc);
    m_composite[kFormatNtscJapan] = OnBoardEepromClass::recordAt<Composite>(eeprom, kCompositeNtscJapan);
    m_componentSd[kFormatPal] = OnBoardEepromClass::recordAt<ComponentSd>(eeprom, kComponentSdPal);
    m_componentSd[kFormatNtsc] = OnBoardEepromClass::recordAt<ComponentSd>(eeprom, kComponentSdNtsc);
    m_componentSd[kFormatNtscJapan] = OnBoardEepromClass::recordAt<ComponentSd>(eeprom, kComponentSdNtscJapan);
    m_componentHd = OnBoardEepromClass::recordAt<OnBoardEepromOutComponentHdCalibrationStruct>(eeprom, kComponentHd);
}

// The calibration follows the table: the gain and offset fields of the image are only placeholders. RGB output
// leaves the component fields of the image alone.
void Adv7321::setFormat(uint32_t format, bool rgb)
{
    m_format = format;
    m_rgb = rgb;
    if (format >= kFormatCount) {
        IOLog("Invalid mode switch on Adv7321.\n");
        return;
    }
    // `rgb` serves as the column: false picks the YCbCr table, true the RGB one.
    writeTable(kFormatTables[format][rgb], kFormatTableSize);
    // Composite calibration applies to the SD formats with RGB output too; just the component part
    // below depends on `rgb`.
    if (format != kFormatHd) {
        calibrateComposite(m_composite[format]);
    }
    if (rgb) {
        return;
    }
    if (format == kFormatHd) {
        calibrateComponentHd(m_componentHd);
    } else {
        calibrateComponentSd(m_componentSd[format]);
    }
}

void Adv7321::calibrateComposite(const OnBoardEepromOutCompositeCalibrationStruct* record)
{
    if (!record) {
        return;
    }
    merge(kAdv7321Register0A, 0, record->a);
    // Three pairs of low bits share this register below its two kept bits: d in bits 4 and 5, c in
    // 2 and 3, b in 0 and 1. Low bits of 3, 2 and 1 give 0x39.
    merge(kAdv7321Register5C, 0xC0, lowBits(record->d, 4) | lowBits(record->c, 2) | lowBits(record->b, 0));
    merge(kAdv7321Register5D, 0, highBits(record->b));
    merge(kAdv7321Register5E, 0, highBits(record->c));
    merge(kAdv7321Register5F, 0, highBits(record->d));
    merge(kAdv7321Register60, 0, record->e);
    // Bit 7 keeps the value from the format table; the record supplies the seven bits below it.
    merge(kAdv7321Register61, 0x80, record->f & 0x7F);
}

// Differs from the SD layout: here c and d take the registers that b and c take there, and b goes
// to registers 03 and 05, which the SD calibration leaves alone.
void Adv7321::calibrateComponentHd(const OnBoardEepromOutComponentHdCalibrationStruct* record)
{
    if (!record) {
        return;
    }
    merge(kAdv7321Register0B, 0, record->a);
    merge(kAdv7321Register03, 0xFC, lowBits(record->b, 0));
    // The upper half of the register stays as the table set it; c fills bits 2 and 3, d bits 0 and
    // 1.
    merge(kAdv7321Register04, 0xF0, lowBits(record->c, 2) | lowBits(record->d, 0));
    merge(kAdv7321Register05, 0, highBits(record->b));
    merge(kAdv7321Register08, 0, highBits(record->c));
    merge(kAdv7321Register09, 0, highBits(record->d));
}

// Writes the low bits of both values together in register 04, then their high bits in 08 and 09.
void Adv7321::calibrateComponentSd(const OnBoardEepromOutComponentSdCalibrationStruct* record)
{
    if (!record) {
        return;
    }
    merge(kAdv7321Register0B, 0, record->a);
    merge(kAdv7321Register04, 0xF0, lowBits(record->b, 2) | lowBits(record->c, 0));
    merge(kAdv7321Register08, 0, highBits(record->b));
    merge(kAdv7321Register09, 0, highBits(record->c));
}

// `bits` must lie outside `keep`, because a kept bit can be set here but not cleared. A `keep` of
// 0 replaces the register. The kept bits come from the format table, so the table has to be
// written first.
void Adv7321::merge(uint32_t index, uint16_t keep, uint16_t bits)
{
    uint16_t old = 0;
    read(index, &old);
    write(index, uint16_t((old & keep) | bits));
}

}  // namespace com_velnor_kdt_Quarnheim
