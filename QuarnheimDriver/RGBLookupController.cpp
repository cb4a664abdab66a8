// The HDMI output's calibration: three colour lookup tables in the FPGA, the output proc amp and the colour
// matrices, behind the RGB-lookup service and two user settings.
#include "RGBLookupController.h"

#include <string.h>

#include "Dravo.h"

using com_velnor_kdt_ChipLibrary::kDravoRedLookupPort;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Taken from the array itself, so the loops follow if the table's size changes.
constexpr size_t kEntryCount = sizeof(RGBLookupUserClientTable::entries) / sizeof(uint16_t);
// A port word holds the entry index from bit 0, the ten-bit value in bits 10 to 19 and the write
// strobe in bit 20.
constexpr int kValueShift = 10;
constexpr UInt32 kValueMask = 0xFFC00;
constexpr UInt32 kWriteStrobe = 0x100000;
// Bits 21 to 31, all that lies above the strobe.
constexpr UInt32 kUpperBits = 0xFFE00000;
constexpr UInt32 kBypass = 1u << 29;
// Cleared whenever the bypass is rewritten, so that word loads no entry.
constexpr UInt32 kBypassWriteClears = kWriteStrobe | kBypass | (1u << 31);

}  // namespace

RGBLookupController::RGBLookupController()
    : m_videoOutputController(nullptr), m_dravo(nullptr), m_hdmiOutput(nullptr), m_lookupEnabled(false),
      m_isCalibrating(false), m_red{}, m_green{}, m_blue{}, m_procamp(g_neutralProcamp)
{
}

// The three tables are loaded before the lookup is enabled, so the bypass is lifted only once they
// hold the identity. dravo is used without a null check and must be valid; the other two pointers
// may be null.
void RGBLookupController::init(HdmiOutputCalibrationTarget* videoOutputController, Dravo* dravo,
                               HdmiColourMatrixTarget* hdmiOutput)
{
    m_videoOutputController = videoOutputController;
    m_dravo = dravo;
    m_hdmiOutput = hdmiOutput;
    RGBLookupUserClientTable identity;
    for (size_t index = 0; index < kEntryCount; ++index) {
        // Each entry holds its own index, so a colour value comes out as it went in.
        identity.entries[index] = static_cast<uint16_t>(index);
    }
    setRedLookupTable(identity);
    setGreenLookupTable(identity);
    setBlueLookupTable(identity);
    enableRGBLookup(true);
    if (m_hdmiOutput) {
        m_hdmiOutput->useDefaultYCbCrToRGBCoefficients(true);
    }
}

void RGBLookupController::validateUserSettings(uint64_t* forceHdmiOutputRgb, uint64_t* rgbLookupEnabled) const
{
    *forceHdmiOutputRgb = isOutputModeRGB();
    *rgbLookupEnabled = m_lookupEnabled;
}

bool RGBLookupController::isOutputModeRGB() const
{
    // Without an output controller the answer is false.
    return m_videoOutputController && m_videoOutputController->getForceHdmiOutputRgb();
}

void RGBLookupController::setIsCalibrating(uint64_t calibrating)
{
    // Any non-zero value counts as calibrating.
    m_isCalibrating = calibrating != 0;
    if (m_videoOutputController) {
        m_videoOutputController->setIsCalibrating(m_isCalibrating);
    }
}

void RGBLookupController::setProcamp(int hue, int chroma, int contrast, int brightness)
{
    // The values are stored first, so a later enableRGBLookup(true) can send them again.
    m_procamp = {hue, chroma, contrast, brightness};
    programProcamp(m_procamp);
}

void RGBLookupController::programProcamp(const RGBLookupProcamp& procamp)
{
    if (m_videoOutputController) {
        m_videoOutputController->setHdmiOutputProcamp(procamp.hue, procamp.chroma, procamp.contrast,
                                                      procamp.brightness);
    }
}

void RGBLookupController::getRedLookupTable(RGBLookupUserClientTable* table) const
{
    *table = m_red;
}

void RGBLookupController::setRedLookupTable(const RGBLookupUserClientTable& table)
{
    loadTable(g_redLookupPort, &m_red, table);
}

void RGBLookupController::getGreenLookupTable(RGBLookupUserClientTable* table) const
{
    *table = m_green;
}

void RGBLookupController::setGreenLookupTable(const RGBLookupUserClientTable& table)
{
    loadTable(g_greenLookupPort, &m_green, table);
}

void RGBLookupController::getBlueLookupTable(RGBLookupUserClientTable* table) const
{
    *table = m_blue;
}

void RGBLookupController::setBlueLookupTable(const RGBLookupUserClientTable& table)
{
    loadTable(g_blueLookupPort, &m_blue, table);
}

void RGBLookupController::setYCbCrToRGBCoefficients(const uint16_t (*standardDefinition)[4],
                                                    const uint16_t (*highDefinition)[4])
{
    // The coefficients are passed straight on; no copy is stored in this class.
    if (m_hdmiOutput) {
        m_hdmiOutput->setYCbCrToRGBCoefficients(standardDefinition, highDefinition);
    }
}

// The table is kept as given; only the port word loses the bits above the ten the FPGA takes.
void RGBLookupController::loadTable(const RGBLookupPort& port, RGBLookupUserClientTable* stored,
                                    const RGBLookupUserClientTable& table)
{
    // The stored copy is what the getters return and what setPowerStateOn loads again.
    memcpy(stored, &table, sizeof(*stored));
    writePort(port, *stored);
}

void RGBLookupController::writePort(const RGBLookupPort& port, const RGBLookupUserClientTable& table)
{
    UInt32 upperBits = 0;
    // The red port shares its register with the bypass bit. Its upper bits are read once and
    // repeated in each word, so loading a table does not switch the bypass. The other bits are
    // masked off, as they may still hold an earlier index, value or strobe.
    if (port.keepsUpperBits) {
        m_dravo->read(port.reg, &upperBits);
        upperBits &= kUpperBits;
    }
    for (size_t index = 0; index < kEntryCount; ++index) {
        // Entry 0x3FF at index 5 gives 0xFFC00, and the full word is 0x1FFC05 when the upper bits
        // are 0. Without the mask, an entry of 0x400 would shift onto the strobe bit and larger
        // ones would reach the bits above it.
        const UInt32 value = (UInt32(table.entries[index]) << kValueShift) & kValueMask;
        m_dravo->write(port.reg, upperBits | UInt32(index) | value | kWriteStrobe);
    }
}

// The stored proc amp stays for the next enable; with the lookup off the output gets the neutral one.
void RGBLookupController::enableRGBLookup(bool enable)
{
    // The flag must be set before writeBypass, which derives bit 29 from it.
    m_lookupEnabled = enable;
    writeBypass();
    programProcamp(enable ? m_procamp : g_neutralProcamp);
}

// The red table goes first but leaves bit 29 as it reads it. Only writeBypass at the end sets that
// bit from the stored flag, once all three tables are back.
void RGBLookupController::setPowerStateOn()
{
    writePort(g_redLookupPort, m_red);
    writePort(g_greenLookupPort, m_green);
    writePort(g_blueLookupPort, m_blue);
    writeBypass();
}

void RGBLookupController::writeBypass()
{
    UInt32 word = 0;
    m_dravo->read(kDravoRedLookupPort, &word);
    // The bypass bit is the inverse of the flag: set when the lookup is off. If the port reads
    // 0x201FFC05, enabling writes 0x000FFC05 and disabling writes 0x200FFC05; both have the strobe
    // cleared.
    m_dravo->write(kDravoRedLookupPort, (word & ~kBypassWriteClears) | (m_lookupEnabled ? 0 : kBypass));
}

}  // namespace com_velnor_kdt_Quarnheim
