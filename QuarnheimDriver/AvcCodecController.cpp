// Control of the on-board AVC codec for a driver outside the package: reset lines, doorbell, status light, the
// raster it takes from the secondary read engine, its memory timing, the NAND flash emulator's window and its
// three interrupt sources.
#include "AvcCodecController.h"

#include <algorithm>

#include <IOKit/IOLib.h>

#include "OnBoardEepromClass.h"
#include "RegisterField.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::DramTimingStruct;
using com_velnor_kdt_DriverHelpers::InterruptHandler;
using com_velnor_kdt_DriverHelpers::kInterruptTypeSecondary;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr DravoRegisterEnum kNandFlashEmulator = kDravoRegister45;
constexpr DravoRegisterEnum kCodecControl = kDravoRegister46;
constexpr DravoRegisterEnum kCodecPath = kDravoRegister138;
constexpr DravoRegisterEnum kCodecRaster = kDravoRegister143;
constexpr DravoRegisterEnum kCodecRegister144 = kDravoRegister144;
constexpr DravoRegisterEnum kCodecAlignedRaster = kDravoRegister145;
constexpr DravoRegisterEnum kCodecRegister146 = kDravoRegister146;
constexpr DravoRegisterEnum kCodecBlanking = kDravoRegister147;
constexpr DravoRegisterEnum kCodecTotalRaster = kDravoRegister148;
constexpr DravoRegisterEnum kSecondaryReadRaster = kDravoRegister153;

constexpr UInt32 kRun = 1u << 31;               // registers 45 and 46: 0 holds the part in reset
constexpr UInt32 kDoorbell = 1u << 0;           // register 46
constexpr UInt32 kStatusLightOff = 1u << 10;    // register 88
constexpr UInt32 kCodecPathRunning = 1u << 12;  // register 138
constexpr UInt32 kNandWindowBaseMask = 0x3FF;   // register 45, in MB
constexpr UInt32 kNandWindowSizeShift = 16;     // register 45, in units of 4 MB
constexpr UInt32 kNandWindowSizeMask = 0xFFu << kNandWindowSizeShift;
constexpr UInt32 kWidthMask12 = 0xFFF;
// The secondary read raster keeps 11 bits of width where the codec's own registers keep 12; the
// widest encoding width, 1920, fits both.
constexpr UInt32 kWidthMask11 = 0x7FF;
constexpr UInt32 kHeightShift = 16;
constexpr UInt32 kHeightMask = 0x7FFu << kHeightShift;
constexpr UInt32 kRegister146Value = 0x20004;
// Secondary read engine: control bits 0-10 half the width, bit 29 and bit 31; control 2 bit 0 run, bits 4-8 the
// standard, bit 16 the codec's raster.
constexpr UInt32 kReadHalfWidthMask = 0x7FF;
constexpr UInt32 kReadControlBit29 = 1u << 29;
constexpr UInt32 kReadControlBit31 = 1u << 31;
constexpr UInt32 kReadRun = 1u << 0;
constexpr UInt32 kReadStandardShift = 4;
constexpr UInt32 kReadStandardMask = 0x1Fu << kReadStandardShift;
constexpr UInt32 kNoStandard = 31;
constexpr UInt32 kReadCodecRaster = 1u << 16;

constexpr int kMinimumLines = 176;
constexpr int kLineAlignment = 16;
constexpr int kVerticalBlanking = 22;
constexpr int kNandResetMicroseconds = 100;

// EEPROM bytes the memory timing depends on.
constexpr int kEepromFormatRevision = 5;
constexpr int kEepromCodecTiming = 228;
constexpr int kEepromCodecTimingVariant = 231;
constexpr uint8_t kTimingRevision = 2;
constexpr UInt32 kTimingVariantWord6 = 0x10000002;

// Width goes in the low bits and lines from bit 16, each cut to its field, so an oversized value
// loses its high bits but does not spill into the other field. 1920 by 1088 gives 0x04400780.
UInt32 rasterWord(int width, int lines, UInt32 widthMask)
{
    return (UInt32(width) & widthMask) | ((UInt32(lines) << kHeightShift) & kHeightMask);
}

}  // namespace

// Keep this in ascending order: getAlignedWidth takes the first entry that is wide enough and
// falls back on the last one.
const int AvcCodecController::encodingWidth[kEncodingWidthCount] = {320, 480, 640, 720, 960, 1280, 1440, 1920};
const uint32_t AvcCodecController::g_dramTiming[7] = {0x1652,   0x3D5B763A, 0x2C,      0x8ED3,
                                                      0x2020C8, 0x2020C8,   0x1000000A};

AvcCodecController::AvcCodecController() : m_dravo(nullptr), m_priorityToEncoding(false), m_eeprom(nullptr) {}

// Both pointers are borrowed; nothing here releases them. The register methods use m_dravo without
// a test, so this has to run before them, while a null EEPROM only leaves getDramTiming with its
// table values.
void AvcCodecController::init(Dravo* dravo, OnBoardEepromClass* eeprom)
{
    m_dravo = dravo;
    m_eeprom = eeprom;
}

void AvcCodecController::setBit(DravoRegisterEnum reg, UInt32 bit, bool set)
{
    modifyRegister(m_dravo, reg, ~bit, set ? bit : 0);
}

void AvcCodecController::resetCodecPath(bool reset)
{
    setBit(kCodecPath, kCodecPathRunning, !reset);
}

// Entering reset also puts the NAND flash emulator through a 100-microsecond reset and leaves it
// running, even if it was held before. Its window then cannot move until
// resetNandFlashEmulator(true) is called. Releasing the codec does not touch the emulator.
void AvcCodecController::resetCodec(bool reset)
{
    setBit(kCodecControl, kRun, !reset);
    if (reset) {
        resetNandFlashEmulator(true);
        IODelay(kNandResetMicroseconds);
        resetNandFlashEmulator(false);
    }
}

void AvcCodecController::signalHostToCodecDoorbell()
{
    // Clearing the bit first makes sure that the next write is a rising edge, even if the bit was
    // left set.
    setBit(kCodecControl, kDoorbell, false);
    setBit(kCodecControl, kDoorbell, true);
    setBit(kCodecControl, kDoorbell, false);
}

void AvcCodecController::resetNandFlashEmulator(bool reset)
{
    setBit(kNandFlashEmulator, kRun, !reset);
}

// The window can move only while the emulator is held in reset.
void AvcCodecController::setNandFlashEmultatorAddress(uint32_t address, uint32_t size)
{
    UInt32 value = 0;
    m_dravo->read(kNandFlashEmulator, &value);
    // The caller is not told that the move was refused; the old window stays in force.
    if (value & kRun) {
        return;
    }
    value &= ~(kNandWindowBaseMask | kNandWindowSizeMask);
    // The base counts whole megabytes and the size whole 4 MB units, with remainders dropped.
    // Address 0x08000000 with size 0x01000000 gives base 0x80 and size 4, which is 0x00040080; a
    // size below 4 MB is stored as 0.
    value |= ((address >> 20) & kNandWindowBaseMask) | (((size >> 22) << kNandWindowSizeShift) & kNandWindowSizeMask);
    m_dravo->write(kNandFlashEmulator, value);
}

void AvcCodecController::setLedState(bool on)
{
    setBit(kDravoBoardControl, kStatusLightOff, !on);
}

// Rounds up to the next encoding width, so 1000 becomes 1280. Beyond 1920 the result is still
// 1920, which is then smaller than the width asked for.
int AvcCodecController::getAlignedWidth(int width)
{
    for (int aligned : encodingWidth) {
        if (aligned >= width) {
            return aligned;
        }
    }
    return encodingWidth[kEncodingWidthCount - 1];
}

int AvcCodecController::getAlignedHeight(int height)
{
    if (height < kMinimumLines) {
        return kMinimumLines;
    }
    // Rounds up to a multiple of 16, so 1080 becomes 1088. The 176-line floor above is itself such
    // a multiple.
    return (height + kLineAlignment - 1) / kLineAlignment * kLineAlignment;
}

void AvcCodecController::getDramTiming(DramTimingStruct* timing)
{
    std::copy(std::begin(g_dramTiming), std::end(g_dramTiming), timing->words);
    const uint8_t* image = m_eeprom ? m_eeprom->getImage() : nullptr;
    // Without an EEPROM image, or with a format revision below 2, the table values stand as they
    // were copied.
    if (!image || image[kEepromFormatRevision] < kTimingRevision) {
        return;
    }
    const uint32_t t = image[kEepromCodecTiming];
    // One EEPROM byte fills two fields of both words; 0x20 gives 0x2020C8, the same value as the
    // table's default.
    timing->words[4] = timing->words[5] = (t << 16) + (t << 8) + 0xC8;
    if (image[kEepromCodecTimingVariant] != 0) {
        timing->words[6] = kTimingVariantWord6;
    }
}

// Wider blanking for narrow pictures, then widened until a picture takes at least 3 ms at a 74.25 MHz pixel clock.
int AvcCodecController::horizontalBlanking(int alignedWidth, int alignedLines)
{
    int blanking = 122;
    if (alignedWidth >= 320 && alignedWidth <= 720) {
        // Maps widths 320 to 720 onto 0 to 1000, so that blanking falls in a straight line from
        // 524 to 224. A width of 480 gives 400 and a blanking of 404.
        const int t = (alignedWidth * 1000 - 320000) / 400;
        blanking = (1000 - t) * 300 / 1000 + 224;
    }
    for (;;) {
        // The lower bound of 1 keeps the next division from dividing by zero. With 320 by 176,
        // blanking 524 gives 444 pictures per second, or 2252 microseconds, which is too short;
        // steps of 10 end at 804, with 333 pictures and 3003 microseconds.
        const int picturesPerSecond = std::max(1, 74250000 / ((blanking + alignedWidth) * (alignedLines + 22)));
        if (1000000 / picturesPerSecond >= 3000) {
            return blanking;
        }
        blanking += 10;
    }
}

bool AvcCodecController::setCodecDmaResolution(int width, int height, bool interlaced, bool)
{
    // The low bit of the OR is set if either dimension is odd. The refusal comes before any
    // register is touched.
    if ((width | height) & 1) {
        return false;
    }
    UInt32 secondaryRaster = 0;
    UInt32 readControl = 0;
    UInt32 readControl2 = 0;
    m_dravo->read(kSecondaryReadRaster, &secondaryRaster);
    m_dravo->read(kDravoSecondaryReadControl, &readControl);
    m_dravo->read(kDravoSecondaryReadEnable, &readControl2);
    // The engine is stopped before any raster changes and started again only by the last write, so
    // it does not run on a half-written setup.
    m_dravo->write(kDravoSecondaryReadEnable, readControl2 & ~kReadRun);

    const int alignedWidth = getAlignedWidth(width);
    const int alignedHeight = getAlignedHeight(height);
    // Interlaced sizes are halved only after alignment, so each field gets half the aligned
    // picture: 1080 lines become 540, and the aligned 1088 become 544.
    const int lines = interlaced ? height / 2 : height;
    const int alignedLines = interlaced ? alignedHeight / 2 : alignedHeight;
    const int rasterLines = std::max(lines, kMinimumLines);
    const int blanking = horizontalBlanking(alignedWidth, alignedLines);

    m_dravo->write(kCodecRaster, rasterWord(width, rasterLines, kWidthMask12));
    m_dravo->write(kCodecRegister144, 0);
    m_dravo->write(kCodecAlignedRaster, rasterWord(alignedWidth, alignedLines, kWidthMask12));
    m_dravo->write(kCodecBlanking, rasterWord(blanking, kVerticalBlanking, kWidthMask12));
    m_dravo->write(kCodecTotalRaster, rasterWord(alignedWidth + blanking + 4, alignedLines + 24, kWidthMask12));
    m_dravo->write(kCodecRegister146, kRegister146Value);
    // Only the width and line fields are replaced; the other bits go back as they were read.
    m_dravo->write(kSecondaryReadRaster,
                   (secondaryRaster & ~(kWidthMask11 | kHeightMask)) | rasterWord(width, rasterLines, kWidthMask11));

    // Bit 31 is cleared here, but bit 29 keeps the value it was read with until the later write to
    // this register. A width of 1920 is stored as 960.
    readControl = (readControl & ~(kReadHalfWidthMask | kReadControlBit31)) | (UInt32(width / 2) & kReadHalfWidthMask);
    m_dravo->write(kDravoSecondaryReadControl, readControl);
    readControl2 = (readControl2 & ~(kReadRun | kReadStandardMask)) | (kNoStandard << kReadStandardShift);
    m_dravo->write(kDravoSecondaryReadEnable, readControl2);
    // The codec's raster is selected in a write of its own, after the standard field is set to 31
    // and while the run bit is still clear.
    readControl2 |= kReadCodecRaster;
    m_dravo->write(kDravoSecondaryReadEnable, readControl2);
    m_dravo->write(kDravoSecondaryReadControl, readControl & ~kReadControlBit29);
    // Clock::restartOutputs later cycles this same run bit and writes the other bits back as read,
    // so the raster selection survives a clock resynchronisation.
    m_dravo->write(kDravoSecondaryReadEnable, readControl2 | kReadRun);
    return true;
}

// Goes to the member dispatcher, not the inherited one, and as a secondary handler, to match
// cmdldDispatchSecondaryInterrupt.
void AvcCodecController::registerCmdldInterrupt(InterruptHandler* handler)
{
    m_cmdldDispatcher.registerInterruptCallback(handler, kInterruptTypeSecondary);
}

void AvcCodecController::unregisterCmdldInterrupt(InterruptHandler* handler)
{
    m_cmdldDispatcher.unregisterInterruptCallback(handler, kInterruptTypeSecondary);
}

void AvcCodecController::registerEocInterrupt(InterruptHandler* handler)
{
    m_eocDispatcher.registerInterruptCallback(handler, kInterruptTypeSecondary);
}

void AvcCodecController::unregisterEocInterrupt(InterruptHandler* handler)
{
    m_eocDispatcher.unregisterInterruptCallback(handler, kInterruptTypeSecondary);
}

}  // namespace com_velnor_kdt_Quarnheim
