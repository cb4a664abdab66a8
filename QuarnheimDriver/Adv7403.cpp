// The analog video decoder: complete set-up for a standard, input source, black level and AGC, the factory
// calibration from the on-board EEPROM, and the proc amp.
#include "Adv7403.h"

#include <IOKit/IOLib.h>

#include "StandardTableRow.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_HL40UserSettings;
using com_velnor_kdt_DriverHelpers::g_ResolutionInfoArray;
using com_velnor_kdt_DriverHelpers::ResolutionInfo;
using com_velnor_kdt_DriverHelpers::VideoStandardEnum;

namespace {

const ChipRules kRules = {"Adv7403", "ADV7403", "I2C", com_velnor_kdt_DriverHelpers::kHardwareComponentBusI2C,
                          true,      true,      false, false, false, true};

// Registers of the decoder, by index.
constexpr uint32_t kInputControl = kAdv7403Register00;
constexpr uint32_t kVideoStandard = kAdv7403Register06;
constexpr uint32_t kContrast = kAdv7403Register08;
constexpr uint32_t kBrightness = kAdv7403Register0A;
constexpr uint32_t kHue = kAdv7403Register0B;
constexpr uint32_t kPage = kAdv7403Register0E;
constexpr uint32_t kPowerManagement = kAdv7403Register0F;
constexpr uint32_t kStatus1 = kAdv7403Register10;
constexpr uint32_t kStatus3 = kAdv7403Register12;
constexpr uint32_t kAgcMode = kAdv7403Register2C;
constexpr uint32_t kChromaGain1 = kAdv7403Register2D;
constexpr uint32_t kChromaGain2 = kAdv7403Register2E;
constexpr uint32_t kLumaGain1 = kAdv7403Register2F;
constexpr uint32_t kLumaGain2 = kAdv7403Register30;
constexpr uint32_t kGainA = kAdv7403Register73;
constexpr uint32_t kGainAB = kAdv7403Register74;
constexpr uint32_t kGainBC = kAdv7403Register75;
constexpr uint32_t kGainC = kAdv7403Register76;
constexpr uint32_t kOffset1 = kAdv7403Register77;
constexpr uint32_t kOffset2 = kAdv7403Register78;
constexpr uint32_t kLineLock1 = kAdv7403Register87;
constexpr uint32_t kLineLock2 = kAdv7403Register88;
constexpr uint32_t kFreeRunLine1 = kAdv7403Register8F;
constexpr uint32_t kFreeRunLine2 = kAdv7403Register90;
constexpr uint32_t kSaturationCb = kAdv7403RegisterE3;
constexpr uint32_t kSaturationCr = kAdv7403RegisterE4;

// The registers of the init image; the last six indices are not part of it.
constexpr uint32_t kInitImageRegisters = 186;

// 1.0 with 15 fractional bits, matching the shifts by 15 in SetContrast() and SetSaturation().
constexpr int32_t kUnity = 32768;
// Below high-definition width, a row with this rate numerator counts as PAL and one with another
// rate as NTSC.
constexpr uint32_t kPalRateNumerator = 25000;
// One more than 720, so 720-wide standards stay standard definition.
constexpr uint32_t kHighDefinitionWidth = 721;

// One step of a fixed sequence; the steps are written in array order.
struct RegisterWrite {
    uint32_t index;
    uint8_t value;
};

// Written after the init image: composite and Y/C, then component.
const RegisterWrite kCvbsYcSequence[] = {
    {kAdv7403Register3D, 0xA2}, {kAdv7403Register3E, 0x64}, {kAdv7403Register3F, 0x9E}, {kPage, 0x80},
    {kAdv7403Register52, 0x46}, {kAdv7403Register54, 0x00}, {kAdv7403Register81, 0x30}, {kAdv7403RegisterB1, 0xFF},
    {kAdv7403RegisterB6, 0x08}, {kAdv7403RegisterC0, 0x9A}, {kAdv7403RegisterD7, 0xE2}, {kPage, 0x00},
};
// As in the sequence above, kPage is set to 0x80 before the writes that depend on it and back to
// 0x00 at the end, so the order matters and the last entry must stay last.
const RegisterWrite kComponentSequence[] = {
    {kPage, 0x80},
    {kAdv7403Register52, 0x46},
    {kAdv7403Register54, 0x00},
    {kPage, 0x00},
};

// The callers' bounds fit in 32 bits, so the narrowing after the limit loses nothing.
int32_t clamp(int64_t value, int64_t low, int64_t high)
{
    return int32_t(value < low ? low : value > high ? high : value);
}

// Bits 8 to 15 of a proc-amp value.
uint16_t highByte(int32_t value)
{
    // Negative values give the two's complement byte: -16384 becomes 0xC0, 16383 becomes 0x3F.
    return uint16_t((value >> 8) & 0xFF);
}

// Standard numbers are not row numbers: standardTableRow() does the mapping, and the width and
// rate tests go through here.
const ResolutionInfo& resolution(uint32_t standard)
{
    return g_ResolutionInfoArray[standardTableRow(static_cast<VideoStandardEnum>(standard))];
}

// Decides by standard number whether the black level may be set. The PAL or NTSC choice for images
// and calibration goes by frame rate instead.
bool is525LineStandard(uint32_t standard)
{
    switch (standard) {
    case 0:
    case 10:
    case 12:
    case 13:
    case 16:
    case 18:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The scales start at kUnity and the offsets at 0, so without calibration the proc amp passes the
// request through. AGC starts on.
Adv7403::Adv7403()
    : I2CRegisterChip(kRules, g_adv7403FileName, g_adv7403SpecDate, g_adv7403RegisterOffsetArray,
                      kAdv7403RegisterCount),
      m_standard(0), m_source(kVideoInputSourceComposite), m_blackLevel(0), m_agc(true), m_compositePal(nullptr),
      m_compositeNtsc(nullptr), m_compositeNtscJapan(nullptr), m_componentPal(nullptr), m_componentNtsc(nullptr),
      m_componentNtscJapan(nullptr), m_componentHd(nullptr), m_contrastScale(kUnity), m_brightnessOffset(0),
      m_hueOffset(0), m_cbScale(kUnity), m_crScale(kUnity), m_yGain(0), m_uGain(0), m_vGain(0), m_hue(0),
      m_brightness(kUnity), m_contrast(kUnity), m_saturation(0)
{
    setMasks(g_adv7403RegisterReadMaskArray, g_adv7403RegisterWriteMaskArray);
    applyResetValues(g_adv7403RegisterResetValues, kAdv7403RegisterCount);
}

void Adv7403::init(com_velnor_kdt_DriverHelpers::I2CInterface* i2c, uint8_t address, OnBoardEepromClass* eeprom)
{
    attachBus(i2c, address);
    // Composite records lie 16 bytes apart from offset 28, component records 8 bytes apart from
    // offset 76.
    m_compositePal = OnBoardEepromClass::recordAt<OnBoardEepromInCompositeCalibrationStruct>(eeprom, 28);
    m_compositeNtsc = OnBoardEepromClass::recordAt<OnBoardEepromInCompositeCalibrationStruct>(eeprom, 44);
    m_compositeNtscJapan = OnBoardEepromClass::recordAt<OnBoardEepromInCompositeCalibrationStruct>(eeprom, 60);
    m_componentPal = OnBoardEepromClass::recordAt<OnBoardEepromInComponentCalibrationStruct>(eeprom, 76);
    m_componentNtsc = OnBoardEepromClass::recordAt<OnBoardEepromInComponentCalibrationStruct>(eeprom, 84);
    m_componentNtscJapan = OnBoardEepromClass::recordAt<OnBoardEepromInComponentCalibrationStruct>(eeprom, 92);
    m_componentHd = OnBoardEepromClass::recordAt<OnBoardEepromInComponentCalibrationStruct>(eeprom, 100);
    // Last, because the set-up writes over the bus attached above and picks among the records just
    // looked up.
    SetupChip();
}

// Picks the init image. Width is tested first, so a standard wider than 720 gets the HD component
// image whatever the source.
E740xResTableIndex Adv7403::resTableIndex(uint32_t standard, uint32_t source)
{
    const ResolutionInfo& row = resolution(standard);
    if (row.width >= kHighDefinitionWidth) {
        return kE740xHdComponent;
    }
    const uint32_t family = row.rateNumerator == kPalRateNumerator ? kE740xPalComposite : kE740xNtscComposite;
    // Added to the family's first index, so the enum must keep composite, Y/C and component
    // consecutive, in this order, in both families. Y/C at 25000 gives kE740xPalComposite + 1.
    const uint32_t input = source == kVideoInputSourceComposite ? 0 : source == kVideoInputSourceYC ? 1 : 2;
    return static_cast<E740xResTableIndex>(family + input);
}

// True for Y/C as well: both take the same gain registers, AGC handling and calibration records.
bool Adv7403::isComposite() const
{
    return m_source == kVideoInputSourceComposite || m_source == kVideoInputSourceYC;
}

bool Adv7403::isPalFamily() const
{
    return resolution(m_standard).rateNumerator == kPalRateNumerator;
}

bool Adv7403::isHighDefinitionWidth() const
{
    return resolution(m_standard).width >= kHighDefinitionWidth;
}

// `failure` may be null, for callers that log in their own words. It is passed through "%s" so
// that a percent sign in it is not read as a format.
bool Adv7403::writeRegister(uint32_t index, uint16_t value, const char* failure)
{
    if (write(index, value)) {
        return true;
    }
    if (failure) {
        IOLog("%s", failure);
    }
    return false;
}

IOReturn Adv7403::SetVideoSource(uint32_t source)
{
    // The test relies on the analog sources being numbered below SDI. It comes before m_source
    // changes, so a refused source leaves the state and the chip alone.
    if (source >= kVideoInputSourceSDI) {
        IOLog("Adv7403::SetVideoSource | Invalid source specified: expecting analog source; current source "
              "unchanged\n");
        return kIOReturnBadArgument;
    }
    // Repeating the current source skips the set-up, and with it a reset and 100 ms of sleeping.
    if (source == m_source) {
        return kIOReturnSuccess;
    }
    // Stored first, because SetupChip() and what it calls read the source from the member.
    m_source = source;
    return SetupChip();
}

IOReturn Adv7403::SetVideoStandard(uint32_t standard)
{
    if (standard == m_standard) {
        return kIOReturnSuccess;
    }
    // Stored before the set-up, which reads it for the image, the line lock and the calibration.
    m_standard = standard;
    return SetupChip();
}

// A reset pulse, the whole init image with its fixed sequence, AGC, black level, calibration and proc amp.
IOReturn Adv7403::SetupChip()
{
    // Reset held for 50 ms, then another 50 ms before the first register write. IOSleep blocks, so
    // this must run where the thread may sleep.
    writeRegister(kPowerManagement, 0x80);
    IOSleep(50);
    writeRegister(kPowerManagement, 0x00);
    IOSleep(50);
    const E740xResTableIndex index = resTableIndex(m_standard, m_source);
    // The image comes first because it overwrites the registers that the later steps adjust, and
    // those steps build on the values it leaves in the shadow.
    IOReturn result = ProgramRegisters(index);
    if (result != kIOReturnSuccess) {
        IOLog("Adv7403::SetupChip Failed to program the registers of the 740x chip!\n");
        return result;
    }
    // Must come before the calibration, which uses m_agc to choose between the AGC-on and AGC-off
    // values.
    result = SetAGC(m_agc);
    if (result != kIOReturnSuccess) {
        IOLog("Adv7403::SetupChip Failed to set AGC!\n");
        return result;
    }
    // The image has just overwritten the registers that hold the black level, so the stored level
    // is put back for these two modes.
    if (index == kE740xNtscComposite || index == kE740xNtscComponent) {
        result = ProgramBlackLevel(m_blackLevel);
        if (result != kIOReturnSuccess) {
            IOLog("Adv7403::SetupChip Failed to control video input setup parameter!\n");
            return result;
        }
    }
    result = SetActiveCalibration(m_standard);
    if (result != kIOReturnSuccess) {
        IOLog("Adv7403::SetupChip Failed to set active the good calibration!\n");
        return result;
    }
    // The calibration step mostly sets scales and offsets in memory; they reach the proc-amp
    // registers through these writes, together with the stored user values.
    return ApplyProcAmp();
}

IOReturn Adv7403::ProgramRegisters(E740xResTableIndex index)
{
    for (uint32_t reg = 0; reg < kInitImageRegisters; ++reg) {
        // A zero write mask marks a register that cannot be written, so the image value for it is
        // skipped.
        const uint16_t mask = writeMask(reg);
        if (mask == 0) {
            continue;
        }
        // The forced bits are added after masking and so get through even where the mask has a
        // zero: mask 0x3F, image 0xD5 and forced 0x80 give 0x95.
        if (!writeRegister(reg, (mask & g_aulADV7403InitTable[index][reg]) | g_aulADV7403RegForcedBits[reg])) {
            IOLog("Adv7403::ProgramRegisters:  Failed to write the init table: register %d.\n", reg);
            return kIOReturnIOError;
        }
    }
    // After the image, which covers the same registers and would undo the sequence.
    if (ApplyMagicalSequence(index) != kIOReturnSuccess) {
        IOLog("Adv7403::ProgramRegisters: Failed to run the special sequence after initializing the registers!\n");
        return kIOReturnIOError;
    }
    return ProgramHdLineLock();
}

// Composite and Y/C share one sequence and the three component images the other, for both PAL and
// NTSC.
IOReturn Adv7403::ApplyMagicalSequence(E740xResTableIndex index)
{
    const RegisterWrite* sequence = nullptr;
    size_t count = 0;
    switch (index) {
    case kE740xNtscComposite:
    case kE740xNtscYC:
    case kE740xPalComposite:
    case kE740xPalYC:
        sequence = kCvbsYcSequence;
        count = sizeof(kCvbsYcSequence) / sizeof(kCvbsYcSequence[0]);
        break;
    case kE740xNtscComponent:
    case kE740xPalComponent:
    case kE740xHdComponent:
        sequence = kComponentSequence;
        count = sizeof(kComponentSequence) / sizeof(kComponentSequence[0]);
        break;
    default:
        // An index without a sequence is logged but counts as success, so the set-up carries on
        // with the image alone.
        IOLog("Adv7403::ApplyMagicalSequence: Resolution not handled (%u)\n", index);
        return kIOReturnSuccess;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!writeRegister(sequence[i].index, sequence[i].value)) {
            return kIOReturnIOError;
        }
    }
    return kIOReturnSuccess;
}

// The line-lock divider and free-run line length of the high-definition standards 3 to 9.
IOReturn Adv7403::ProgramHdLineLock()
{
    // Other standards need nothing here and report success. The range test also limits which rows
    // of the table are read below.
    if (m_standard < 3 || m_standard > 9 || !resolution(m_standard).isHighDefinition) {
        return kIOReturnSuccess;
    }
    // The row holds a 4-bit standard code, a 12-bit line-lock value and an 11-bit free-run length.
    // A line-lock value of 0x898 with a shadow of 0x60 writes 0xE8, then 0x98: bit 7 is forced on
    // and bits 4 to 6 are kept. The chain stops at the first write that fails.
    const uint32_t* row = g_akHdPllRegValue[m_standard];
    const bool ok =
        writeRegister(kVideoStandard, (shadow(kVideoStandard) & 0xF0) | (row[0] & 0x0F),
                      "Adv7403::ProgramRegisters: Failed to write ADV7403_REGISTER_VideoStandard register!\n") &&
        writeRegister(kLineLock1, ((shadow(kLineLock1) | 0x80) & 0xF0) | ((row[1] >> 8) & 0x0F),
                      "Adv7403::ProgramRegisters: Failed to write ADV7403_REGISTER_CPTLLC1 register!\n") &&
        writeRegister(kLineLock2, row[1] & 0xFF,
                      "Adv7403::ProgramRegisters: Failed to write ADV7403_REGISTER_CPTLLC2 register!\n") &&
        writeRegister(kFreeRunLine1, (shadow(kFreeRunLine1) & 0xF8) | ((row[2] >> 8) & 7),
                      "Adv7403::ProgramRegisters: Failed to write ADV7403_REGISTER_FRL1 register!\n") &&
        writeRegister(kFreeRunLine2, row[2] & 0xFF,
                      "Adv7403::ProgramRegisters: Failed to write ADV7403_REGISTER_FRL2_VBIInfo register!\n");
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

IOReturn Adv7403::SetAGC(bool on)
{
    // Component input has no AGC mode here. The call succeeds without touching m_agc, so the
    // choice made for composite or Y/C survives a spell on component.
    if (m_source == kVideoInputSourceComponent) {
        return kIOReturnSuccess;
    }
    if (!isComposite()) {
        IOLog("Adv7403::SetAGC: Wrong signal type. Can't set AGC mode.\n");
        return kIOReturnBadArgument;
    }
    m_agc = on;
    const uint16_t mode = shadow(kAgcMode);
    // On keeps bits 7, 3, 2 and 1 and sets bits 4 and 1; off keeps bits 7, 3 and 2 and clears the
    // rest. A shadow of 0xAE gives 0x9E for on and 0x8C for off.
    writeRegister(kAgcMode, on ? (mode & 0x8E) | 0x12 : mode & 0x8C);
    return kIOReturnSuccess;
}

// Outside the 525-line standards this logs and reports success, and the stored level does not
// change.
IOReturn Adv7403::SetBlackLevel(uint32_t level)
{
    if (!is525LineStandard(m_standard)) {
        IOLog("Adv7403::ControlSetup: Wrong resolution to control this parameter. NTSC is requested.\n");
        return kIOReturnSuccess;
    }
    IOReturn result = ProgramBlackLevel(level);
    if (result != kIOReturnSuccess) {
        return result;
    }
    // The level also selects the NTSC or NTSC Japan record, so the calibration is chosen anew and
    // the proc amp written again with it.
    result = SetActiveCalibration(m_standard);
    if (result != kIOReturnSuccess) {
        IOLog("Adv7403::SetBlackLevel Failed to set active the good calibration!\n");
        return result;
    }
    return ApplyProcAmp();
}

IOReturn Adv7403::ProgramBlackLevel(uint32_t level)
{
    // Checked here as well, because SetupChip() calls this directly.
    if (!is525LineStandard(m_standard)) {
        IOLog("Adv7403::ControlSetup: Wrong resolution to control this parameter. NTSC is requested.\n");
        return kIOReturnSuccess;
    }
    m_blackLevel = level;
    // Level 1 alone selects the first of each pair of values below; other levels share the second.
    // SetActiveCalibration() makes the same test.
    const bool setup = level == 1;
    bool ok = true;
    if (isComposite()) {
        // The low half of the register stays as it is: a shadow of 0x03 becomes 0x43 for level 1
        // and 0x53 otherwise.
        ok = writeRegister(kInputControl, (shadow(kInputControl) & 0x0F) | (setup ? 0x40 : 0x50),
                           "Adv7403::ControlSetup: Input Control Write failed\n");
    } else if (m_source == kVideoInputSourceComponent) {
        ok = writeRegister(kOffset1, setup ? 0x3F : 0x00, "Adv7403::ControlSetup: CP Offset1 Write failed\n") &&
             writeRegister(kOffset2, setup ? 0xFF : 0x0F, "Adv7403::ControlSetup: CP Offset2 Write failed\n");
    }
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

// `standard` feeds just the image lookup, while family and width come from m_standard. Pass
// m_standard, as both callers do, or the two could disagree.
IOReturn Adv7403::SetActiveCalibration(uint32_t standard)
{
    // Neutral values first, so that the early returns below leave no correction from an earlier
    // source or standard.
    m_contrastScale = kUnity;
    m_cbScale = kUnity;
    m_crScale = kUnity;
    m_brightnessOffset = 0;
    m_hueOffset = 0;
    const bool pal = isPalFamily();
    // Japan is recognised by the black level, not by the standard, and it matters just for NTSC:
    // the choices below test for it after HD and PAL.
    const bool japan = m_blackLevel == 1;
    if (m_source == kVideoInputSourceComponent) {
        const OnBoardEepromInComponentCalibrationStruct* record =
            isHighDefinitionWidth() ? m_componentHd : pal ? m_componentPal : japan ? m_componentNtscJapan
                                                                                   : m_componentNtsc;
        // A missing component record is an error, unlike a missing composite record further down,
        // which leaves the neutral values in force.
        if (SetComponentCalibration(record) == kIOReturnSuccess) {
            return kIOReturnSuccess;
        }
        IOLog(isHighDefinitionWidth() ? "Adv7403::SetActiveCalibration: SetComponentCalibration failed for HD!\n"
              : pal   ? "Adv7403::SetActiveCalibration: SetComponentCalibration failed for PAL!\n"
              : japan ? "Adv7403::SetActiveCalibration: SetComponentCalibration failed for NTSC Japan!\n"
                      : "Adv7403::SetActiveCalibration: SetComponentCalibration failed for NTSC!\n");
        return kIOReturnIOError;
    }
    if (!isComposite()) {
        IOLog("Adv7403::SetActiveCalibration: Invalid video signal, no calibration!\n");
        return kIOReturnBadArgument;
    }
    // An earlier AGC-off calibration may have left its own gains in these registers, so the image
    // values are restored before a new choice is made.
    if (ResetCvbsYcCalibrationValues(resTableIndex(standard, m_source)) != kIOReturnSuccess) {
        IOLog("Adv7403::SetActiveCalibration: Failed to reset the calibration values!\n");
        return kIOReturnIOError;
    }
    // The composite records cover PAL and NTSC only, so a wider standard keeps the neutral values.
    if (isHighDefinitionWidth()) {
        return kIOReturnSuccess;
    }
    const OnBoardEepromInCompositeCalibrationStruct* record =
        pal ? m_compositePal : japan ? m_compositeNtscJapan : m_compositeNtsc;
    if (!record) {
        return kIOReturnSuccess;
    }
    if (m_agc) {
        // A record byte of 0x80 becomes 0x8000, which is kUnity.
        m_contrastScale = record->contrastScaleAgcOn << 8;
        // Times 256 lines the offset up with the byte that highByte() extracts, so an offset of 5
        // moves the register by 5.
        m_brightnessOffset = record->brightnessOffsetAgcOn * 256;
        m_hueOffset = record->hueOffsetAgcOn * 256;
        return kIOReturnSuccess;
    }
    if (SetCvbsYcAgcOffCalibration(record) == kIOReturnSuccess) {
        return kIOReturnSuccess;
    }
    IOLog(pal     ? "Adv7403::SetActiveCalibration: SetCvbsYcAgcOffCalibration failed for PAL!\n"
          : japan ? "Adv7403::SetActiveCalibration: SetCvbsYcAgcOffCalibration failed for NTSC Japan!\n"
                  : "Adv7403::SetActiveCalibration: SetCvbsYcAgcOffCalibration failed for NTSC!\n");
    return kIOReturnIOError;
}

// `index` must name the image in use, since the four gain registers are reloaded from it. The
// writes stop at the first failure, which is logged by register.
IOReturn Adv7403::ResetCvbsYcCalibrationValues(E740xResTableIndex index)
{
    const uint8_t* image = g_aulADV7403InitTable[index];
    const bool ok =
        writeRegister(kChromaGain1, image[kChromaGain1],
                      "Adv7403::ResetCvbsYcCalibrationValues: Failed to write ChromaGainCtl1 reset value!\n") &&
        writeRegister(kChromaGain2, image[kChromaGain2],
                      "Adv7403::ResetCvbsYcCalibrationValues:Failed to write ChromaGainCtl2 reset value!\n") &&
        writeRegister(kLumaGain1, image[kLumaGain1],
                      "Adv7403::ResetCvbsYcCalibrationValues:Failed to write LumaGainCtl1 reset value!\n") &&
        writeRegister(kLumaGain2, image[kLumaGain2],
                      "Adv7403::ResetCvbsYcCalibrationValues:Failed to write LumaGainCtl2 reset value!\n");
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

// With AGC off the gain goes into the chip's own registers, so the contrast scale stays at one and
// only the brightness and hue offsets are applied in software. `record` must not be null; the
// caller checks it.
IOReturn Adv7403::SetCvbsYcAgcOffCalibration(const OnBoardEepromInCompositeCalibrationStruct* record)
{
    m_contrastScale = kUnity;
    m_brightnessOffset = record->brightnessOffsetAgcOff * 256;
    m_hueOffset = record->hueOffsetAgcOff * 256;
    const uint16_t gain =
        m_source == kVideoInputSourceComposite ? record->chromaGainComposite : record->chromaGainYC;
    // The 12-bit gain is split over two registers: 0x4A3 puts 4 in the low half of the first,
    // whose upper half is kept, and 0xA3 in the second. The luma gain comes from the record
    // already split.
    const bool ok =
        writeRegister(kChromaGain1, (shadow(kChromaGain1) & 0xF0) | ((gain >> 8) & 0x0F),
                      "Adv7403::SetCvbsYcAgcOffCalibration: Failed to write CVBS - Agc Off - ChromaGainCtl1 "
                      "calibration value!\n") &&
        writeRegister(kChromaGain2, gain & 0xFF,
                      "Adv7403::SetCvbsYcAgcOffCalibration: Failed to write CVBS - Agc Off - ChromaGainCtl2 "
                      "calibration value!\n") &&
        writeRegister(kLumaGain1, (record->lumaGainHigh & 0x0F) | (shadow(kLumaGain1) & 0xF0),
                      "Adv7403::SetCvbsYcAgcOffCalibration: Failed to write CVBS - Agc Off - LumaGainCtl1 "
                      "calibration value!\n") &&
        writeRegister(kLumaGain2, record->lumaGainLow,
                      "Adv7403::SetCvbsYcAgcOffCalibration: Failed to write CVBS - Agc Off - LumaGainCtl2 "
                      "calibration value!\n");
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

IOReturn Adv7403::SetComponentCalibration(const OnBoardEepromInComponentCalibrationStruct* record)
{
    if (!record) {
        IOLog("Adv7403::SetComponentCalibration: Calibration structure pointer is NULL. Can't activate calib!\n");
        return kIOReturnBadArgument;
    }
    // Kept as base values: SetBrightness() and SetSaturation() later write these gains shifted by
    // the user's setting.
    m_yGain = record->yGain;
    m_uGain = record->uGain;
    m_vGain = record->vGain;
    const IOReturn result = SetComponentYGain(m_yGain);
    return result != kIOReturnSuccess ? result : SetComponentUVGain(m_uGain, m_vGain);
}

// Expects 0 to 1023. The upper six bits go to kGainA and the lower four to the top half of
// kGainAB: 0x2A7 gives 0x2A and 0x70. The other bits of both registers are kept from the shadow,
// as kGainAB also carries part of U.
IOReturn Adv7403::SetComponentYGain(int32_t y)
{
    const bool ok =
        writeRegister(kGainA, ((y >> 4) & 0x3F) | (shadow(kGainA) & 0xC0),
                      "Adv7403::SetComponentCalibration: Failed to write YUV - AGain (bits 4-9) calibration value!\n") &&
        writeRegister(kGainAB, ((y & 0x0F) << 4) | (shadow(kGainAB) & 0x0F),
                      "Adv7403::SetComponentCalibration: Failed to write YUV - AGain (bits 0-3) calibration value!\n");
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

// For u = 0x155 and v = 0x2C0, kGainAB gets 5 in its low half, kGainBC first 0x54 in its upper six
// bits and then 2 below them, making 0x56, and kGainC gets 0xC0. kGainBC is written twice, and the
// second write takes the U bits from the shadow, so the order matters.
IOReturn Adv7403::SetComponentUVGain(int32_t u, int32_t v)
{
    const bool ok =
        writeRegister(kGainAB, ((u >> 6) & 0x0F) | (shadow(kGainAB) & 0xF0),
                      "Adv7403::SetComponentCalibration: Failed to write YUV - BGain (bits 6-9) calibration value!\n") &&
        writeRegister(kGainBC, ((u & 0x3F) << 2) | (shadow(kGainBC) & 3),
                      "Adv7403::SetComponentCalibration: Failed to write YUV - BGain (bits 0-5) calibration value!\n") &&
        writeRegister(kGainBC, (shadow(kGainBC) & 0xFC) | ((v >> 8) & 3),
                      "Adv7403::SetComponentCalibration: Failed to write YUV - CGain (bits 8-9) calibration value!\n") &&
        writeRegister(kGainC, v & 0xFF,
                      "Adv7403::SetComponentCalibration: Failed to write YUV - CGain (bits 0-7) calibration value!\n");
    return ok ? kIOReturnSuccess : kIOReturnIOError;
}

// Sends the four stored requests through their setters again, which adds the current calibration;
// the first failure ends it. The members hold 16-bit requests, so the casts lose nothing.
IOReturn Adv7403::ApplyProcAmp()
{
    IOReturn result = SetBrightness(uint16_t(m_brightness));
    if (result == kIOReturnSuccess) {
        result = SetHue(uint16_t(m_hue));
    }
    if (result == kIOReturnSuccess) {
        result = SetContrast(uint16_t(m_contrast));
    }
    return result == kIOReturnSuccess ? SetSaturation(uint16_t(m_saturation)) : result;
}

IOReturn Adv7403::SetHue(uint16_t value)
{
    m_hue = value;
    // Without an offset, 32767 is the centre and writes 0. The limits give register values from
    // 0xC0 to 0x3F, so a request of 65535, 32768 above the centre, stops at 0x3F.
    return writeRegister(kHue, highByte(clamp(m_hue + m_hueOffset - 32767, -16384, 16383)),
                         "Adv7403::SetHue: Hue Write failed\n")
               ? kIOReturnSuccess
               : kIOReturnIOError;
}

IOReturn Adv7403::SetBrightness(uint16_t value)
{
    m_brightness = value;
    // Without an offset, 0 writes 0x80, 32768 writes 0x00 and 65535 writes 0x7F.
    if (!writeRegister(kBrightness, highByte(clamp(m_brightness + m_brightnessOffset - 32767, -32768, 32767)),
                       "Adv7403::SetBrightness: Brighness Write failed\n")) {
        return kIOReturnIOError;
    }
    // Moves the calibrated Y gain by -512 to +512 over the request's range. With a gain of 300, a
    // request of 32768 leaves 300, 65535 gives 812, and 0 would give -212 and is limited to 0.
    const int32_t y = clamp(int32_t((int64_t(value) << 10) / 65535.0 - 512.0 + m_yGain), 0, 1023);
    if (SetComponentYGain(y) != kIOReturnSuccess) {
        IOLog("Adv7403::SetBrightness: SetComponentYGain failed\n");
        return kIOReturnIOError;
    }
    return kIOReturnSuccess;
}

// The request plus one, in 32 bits: the largest request saturates instead of wrapping to zero.
IOReturn Adv7403::SetContrast(uint16_t value)
{
    m_contrast = value;
    const int64_t c = int64_t(value) + 1;
    // The product needs 64 bits before the shift. A scale of 0x9000 with a request of 32767 gives
    // 0x9000, so the register gets 0x90; a request of 65535 at a scale of one is limited from
    // 65536 to 65535 and writes 0xFF.
    const int32_t scaled = clamp((m_contrastScale * c) >> 15, 0, 65535);
    return writeRegister(kContrast, highByte(scaled), "Adv7403::SetContrast: Contrast Write failed\n")
               ? kIOReturnSuccess
               : kIOReturnIOError;
}

IOReturn Adv7403::SetSaturation(uint16_t value)
{
    m_saturation = value;
    const int64_t s = int64_t(value) + 1;
    if (!writeRegister(kSaturationCb, highByte(clamp((m_cbScale * s) >> 15, 0, 65535)),
                       "Adv7403::SetSaturation: Saturation Cb Write failed\n") ||
        !writeRegister(kSaturationCr, highByte(clamp((m_crScale * s) >> 15, 0, 65535)),
                       "Adv7403::SetSaturation: Saturation Cr Write failed\n")) {
        return kIOReturnIOError;
    }
    // Runs from -511 to 512, with 0 at a request of 32767. The same step is added to the U and V
    // gains, and the limit keeps each within ten bits: 700 + 512 becomes 1023.
    const int32_t d = int32_t((s << 10) / 65535.0 - 512.0);
    if (SetComponentUVGain(clamp(m_uGain + d, 0, 1023), clamp(m_vGain + d, 0, 1023)) != kIOReturnSuccess) {
        IOLog("Adv7403::SetSaturation: SetComponentUVGain failed\n");
        return kIOReturnIOError;
    }
    return kIOReturnSuccess;
}

// The two inputs report in opposite senses: for component a clear bit 6 of kStatus3 means a
// signal, for composite and Y/C a set bit 0 of kStatus1 does. Another source counts as no signal.
bool Adv7403::IsVideoSignalPresent()
{
    uint16_t status = 0;
    if (m_source == kVideoInputSourceComponent) {
        read(kStatus3, &status);
        return !(status & 0x40);
    }
    if (isComposite()) {
        read(kStatus1, &status);
        return status & 0x01;
    }
    return false;
}

// Words the failures by kind of access: those made by register index first, the rest by address in
// the switch below. `index` is printed just for a failed write by index.
void Adv7403::log(Event event, Access access, uint32_t index, uint32_t address, uint32_t value)
{
    if (access == Access::Index) {
        if (event == Event::ReadFailed) {
            IOLog("Adv7403::i2cRead: Error while reading from register (0x%x)\n", address);
        } else if (event == Event::NotReadable) {
            IOLog("Adv7403::i2cRead: Register (0x%x) cannot be read\n", address);
        } else {
            IOLog("Adv7403::i2cWrite: Error while writing to register (enum=0x%x, adr=0x%02X)\n", index, address);
        }
        return;
    }
    switch (event) {
    case Event::UnmappedRead:
        IOLog("Adv7403::read: Invalid register offset for ADV7403: Offset 0x%x \n", address);
        break;
    case Event::ReadFailed:
        IOLog("Adv7403::read: I2C Read failed for ADV7403: location %x:%x failed", deviceAddress(), address);
        break;
    case Event::UnmappedWrite:
        IOLog("Adv7403::write: Invalid register offset for ADV7403: Offset 0x%x \n", address);
        break;
    // An event without a case of its own is reported as a failed write.
    default:
        IOLog("Adv7403::write: I2C write failed for ADV7403: location %x:%x failed\n", deviceAddress(), address);
        break;
    }
}

}  // namespace com_velnor_kdt_Quarnheim
