// The 6-channel output audio DAC of the standard and light editions.
#include "Pcm1602.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

const ChipRules kRules = {"Pcm1602", "PCM1602", "SPI", com_velnor_kdt_DriverHelpers::kHardwareComponentBusSPI,
                          true,      false,     false, true, false, false};

// PcmDac holds a reference to this struct, not a copy, so it must outlive the chip object. The
// mute mask 0x3F has six bits set, one for each of the six channels, and setMute(false) writes 0.
const PcmDac::Tables kTables = {g_pcm1602InitTable, 12, kPcm1602Register07, 0x3F};

// Channels 1 to 6 from EEPROM bytes 200 to 203, 208 and 209; the light edition takes 204 and 205 for 3 and 4.
const PcmDacChannel kChannels[6] = {
    {kPcm1602Register01, 200}, {kPcm1602Register02, 201}, {kPcm1602Register03, 202},
    {kPcm1602Register04, 203}, {kPcm1602Register05, 208}, {kPcm1602Register06, 209},
};
const PcmDacChannel kLightChannels[4] = {
    {kPcm1602Register01, 200},
    {kPcm1602Register02, 201},
    {kPcm1602Register03, 204},
    {kPcm1602Register04, 205},
};

}  // namespace

Pcm1602::Pcm1602()
    : PcmDac(kRules, g_pcm1602FileName, g_pcm1602SpecDate, g_pcm1602RegisterOffsetArray, kPcm1602RegisterCount,
             ReadForm::AddressRegister, kTables),
      m_lightEdition(false)
{
    // The count 7 repeats the length of the reset table in the tables file, so both change
    // together.
    setMasks(g_pcm1602RegisterReadMaskArray, g_pcm1602RegisterWriteMaskArray);
    applyResetValues(g_pcm1602RegisterResetValues, 7);
}

void Pcm1602::init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect, OnBoardEepromClass* eeprom,
                   bool lightEdition)
{
    // Attaching also puts the level back to normal. The attenuation goes out later, when
    // setInitTable or setLevel runs.
    attachDac(spi, chipSelect, eeprom);
    m_lightEdition = lightEdition;
}

// setLevel calls this on each pass, so the edition flag must be set before the first one. Count
// and table switch together: a count of 6 with the light table would run past its four entries.
const PcmDacChannel* Pcm1602::channels(uint32_t* count) const
{
    *count = m_lightEdition ? 4 : 6;
    return m_lightEdition ? kLightChannels : kChannels;
}

}  // namespace com_velnor_kdt_Quarnheim
