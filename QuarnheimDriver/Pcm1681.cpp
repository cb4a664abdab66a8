// The 8-channel output audio DAC of the rack-unit edition; it cannot be read back.
#include "Pcm1681.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

const ChipRules kRules = {"Pcm1681", "PCM1681", "SPI", com_velnor_kdt_DriverHelpers::kHardwareComponentBusSPI,
                          true,      false,     true,  false, false, false};

// The mask 0xFF covers eight channels, and 17 must match the length of the init table. PcmDac
// refers to this struct for as long as the chip object exists.
const PcmDac::Tables kTables = {g_pcm1681InitTable, 17, kPcm1681Register07, 0xFF};

// Channels 1 to 6, then 7 and 8, from EEPROM bytes 200 to 207.
const PcmDacChannel kChannels[8] = {
    {kPcm1681Register01, 200}, {kPcm1681Register02, 201}, {kPcm1681Register03, 202}, {kPcm1681Register04, 203},
    {kPcm1681Register05, 204}, {kPcm1681Register06, 205}, {kPcm1681Register10, 206}, {kPcm1681Register11, 207},
};

}  // namespace

// With no read form the chip's registers cannot be fetched, so the masks and the 11 reset values
// are set up here without asking the chip.
Pcm1681::Pcm1681()
    : PcmDac(kRules, g_pcm1681FileName, g_pcm1681SpecDate, g_pcm1681RegisterOffsetArray, kPcm1681RegisterCount,
             ReadForm::None, kTables)
{
    setMasks(g_pcm1681RegisterReadMaskArray, g_pcm1681RegisterWriteMaskArray);
    applyResetValues(g_pcm1681RegisterResetValues, 11);
}

void Pcm1681::init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect, OnBoardEepromClass* eeprom)
{
    attachDac(spi, chipSelect, eeprom);
}

// setLevel walks this list in order. The register numbers are not contiguous: channels 7 and 8
// jump to registers 10 and 11, so an index cannot be computed from the channel number.
const PcmDacChannel* Pcm1681::channels(uint32_t* count) const
{
    *count = 8;
    return kChannels;
}

}  // namespace com_velnor_kdt_Quarnheim
