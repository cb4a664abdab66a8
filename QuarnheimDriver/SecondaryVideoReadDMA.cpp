// The secondary video read engine: plays a board buffer to the secondary output path, and can play one field
// or frame once in a format of its own (the capture driver's SD preview).
#include "SecondaryVideoReadDMA.h"

#include "RegisterField.h"
#include "VideoDMAFields.h"

using namespace com_velnor_kdt_ChipLibrary;
using namespace com_velnor_kdt_DriverHelpers;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kStart = 0x80000000;
constexpr UInt32 kSecondField = 0x40000000;
// Clears start, field select, repeat, sequence and format; keeps the still code.
constexpr UInt32 kKeepOutsideAsynchCommand = 0x1C0FFFFF;

}  // namespace

const VideoReadDMA::Registers SecondaryVideoReadDMA::g_registers = {
    kDravoRegister154, kDravoSecondaryReadControl, kDravoSecondaryReadEnable, kDravoRegister155, kDravoRegister158,
    "SecondaryVideoReadDMA::sendReadCommand - %08X is not 128-byte aligned!\n",
};

SecondaryVideoReadDMA::SecondaryVideoReadDMA() : VideoReadDMA(g_registers) {}

SecondaryVideoReadDMA::~SecondaryVideoReadDMA() = default;

void SecondaryVideoReadDMA::sendAsynchReadCommand(uint32_t address, VideoFormatEnum format,
                                                  VideoDMALineModeEnum lineMode, VideoFieldEnum field)
{
    if (!setReadAddress(address, "SecondaryVideoReadDMA::sendAsynchReadCommand - %08X is not 128-byte aligned!\n")) {
        return;
    }
    modifyRegister(m_dravo, m_registers.control, kKeepOutsideAsynchCommand,
                   VideoDMAFields::formatBits(format) + VideoDMAFields::readSequenceBits(lineMode) +
                       (field == kVideoFieldSecond ? kSecondField : 0) + kStart);
}

}  // namespace com_velnor_kdt_Quarnheim
