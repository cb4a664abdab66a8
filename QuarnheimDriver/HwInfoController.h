// Assembles the hardware information record from the EEPROM, the FPGA registers and the flash header.
#pragma once

#include <stdint.h>

#include <QuarnheimDriver/HardwareInformationStruct.h>

namespace com_velnor_kdt_Quarnheim {

class Dravo;
class M25p16;
class OnBoardEepromClass;

class HwInfoController {
public:
    HwInfoController();
    virtual ~HwInfoController() = default;
    HwInfoController(const HwInfoController&) = delete;
    HwInfoController& operator=(const HwInfoController&) = delete;

    void init(OnBoardEepromClass* eeprom, M25p16* flash, Dravo* dravo, uint32_t deviceID, uint8_t hasAvcCodec,
              uint8_t isRackUnitEdition, uint8_t isLightEdition);
    void setSafetyMode(bool safeMode);
    // The record with the error counter and the flash header read afresh, so an update shows at once.
    void getInformation(HardwareInformationStruct* information);

private:
    void readFlashHeader();

    HardwareInformationStruct m_information;
    Dravo* m_dravo;
    M25p16* m_flash;
};

}  // namespace com_velnor_kdt_Quarnheim
