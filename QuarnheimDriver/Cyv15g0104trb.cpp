// The SDI serializer/deserializer: six write-only 7-bit registers reached through FPGA register 103, and four
// rate modes.
#include "Cyv15g0104trb.h"

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

// Packs each register write for the serializer into one word for an FPGA register. setMode picks
// one of four tables and passes it to the base class, whose writes reach Dravo through busWrite.
// init has to supply the Dravo first; until then busWrite returns false.
const ChipRules kRules = {"Cyv15g0104trb", "Cyv15g0104trb", "FPGA",
                          com_velnor_kdt_DriverHelpers::kHardwareComponentBusFPGA,
                          true,            true,            true,  false, false, false};

// The power-on replay in Dravo leaves register 103 out, so setPowerStateOn sends the mode's table
// again.
constexpr DravoRegisterEnum kSerializerControl = static_cast<DravoRegisterEnum>(103);
// Register address in bits 18-16, value in bits 6-0.
constexpr UInt32 kControlWordMask = 0x7007F;

}  // namespace

Cyv15g0104trb::Cyv15g0104trb()
    : RegisterChip(kRules, g_cyv15g0104trbFileName, g_cyv15g0104trbSpecDate, g_cyv15g0104trbRegisterOffsetArray,
                   kCyv15g0104trbRegisterCount),
      m_dravo(nullptr), m_mode(kSDInSDOut)
{
    setMasks(g_cyv15g0104trbRegisterReadMaskArray, g_cyv15g0104trbRegisterWriteMaskArray);
    applyResetValues(g_cyv15g0104trbRegisterResetValues, 6);
}

void Cyv15g0104trb::init(Dravo* dravo)
{
    m_dravo = dravo;
    attach(kSerializerControl);
}

void Cyv15g0104trb::setMode(uint32_t mode)
{
    m_mode = mode;
    if (mode >= kCyv15g0104trbModeCount) {
        IOLog("Invalid mode switch on Cyv15g0104trb.\n");
        return;
    }
    writeTable(g_cyv15g0104trbModes[mode], kCyv15g0104trbRegisterCount);
}

// The chip cannot be read back.
bool Cyv15g0104trb::busRead(uint32_t index, uint16_t* value)
{
    return false;
}

bool Cyv15g0104trb::busWrite(uint32_t index, uint16_t value)
{
    // Address 0x06 with value 0x03 gives 0x60003. The mask drops bit 7 of a value: address 0x05
    // with 0x80 gives 0x50000.
    return m_dravo && m_dravo->write(kSerializerControl, ((registerAddress(index) << 16) + value) & kControlWordMask);
}

}  // namespace com_velnor_kdt_Quarnheim
