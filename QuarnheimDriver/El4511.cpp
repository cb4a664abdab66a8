// The sync separator. No board fits it: the class and its description exist, nothing creates one.
#include "El4511.h"

namespace com_velnor_kdt_Quarnheim {

using namespace com_velnor_kdt_ChipLibrary;

namespace {

const ChipRules kRules = {"El4511", "El4511", "SPI", com_velnor_kdt_DriverHelpers::kHardwareComponentBusSPI,
                          false,    false,    false, false, false, false};

}  // namespace

El4511::El4511()
    : SPIRegisterChip(kRules, g_el4511FileName, g_el4511SpecDate, g_el4511RegisterOffsetArray, kEl4511RegisterCount,
                      ReadForm::FlaggedAddress)
{
    setMasks(g_el4511RegisterReadMaskArray, g_el4511RegisterWriteMaskArray);
    applyResetValues(g_el4511RegisterResetValues, 5);
}

void El4511::init(com_velnor_kdt_DriverHelpers::SPIInterface* spi, uint8_t chipSelect)
{
    attachBus(spi, chipSelect);
}

// The pairs of read-only registers are refused without a log line.
void El4511::setInitTable()
{
    writeTable(g_el4511InitTable, kEl4511RegisterCount);
}

}  // namespace com_velnor_kdt_Quarnheim
