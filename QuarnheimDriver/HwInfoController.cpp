// Assembles the hardware information record from the EEPROM, the FPGA registers and the flash header.
#include "HwInfoController.h"

#include <string.h>

#include <DriverHelpers/firmwareFlashHeaderClass.h>

#include "Dravo.h"
#include "FirmwareUpdateController.h"
#include "M25p16.h"
#include "OnBoardEepromClass.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

// Copied as text: up to the first NUL, the rest of the field NUL-padded, no terminator when the text fills it.
template <size_t N>
void copyText(char (&field)[N], const uint8_t* text)
{
    const size_t length = strnlen(reinterpret_cast<const char*>(text), N);
    memcpy(field, text, length);
    memset(field + length, 0, N - length);
}

}  // namespace

HwInfoController::HwInfoController() : m_information{}, m_dravo(nullptr), m_flash(nullptr) {}

// The header is validated (an invalid one reads as a blank header); the outcome is not looked at.
void HwInfoController::readFlashHeader()
{
    com_velnor_kdt_DriverHelpers::firmwareFlashHeaderClass header;
    m_flash->readDataBytesFast(FirmwareUpdateController::kHeaderAddress,
                               com_velnor_kdt_DriverHelpers::firmwareFlashHeaderClass::kHeaderSize,
                               header.getBytes());
    header.validate();
    m_information.flashVersion = static_cast<uint8_t>(header.getVersion());
    m_information.flashBuild = static_cast<uint8_t>(header.getBuild());
    m_information.flashTrack = static_cast<uint8_t>(header.getTrack());
}

void HwInfoController::init(OnBoardEepromClass* eeprom, M25p16* flash, Dravo* dravo, uint32_t deviceID,
                            uint8_t hasAvcCodec, uint8_t isRackUnitEdition, uint8_t isLightEdition)
{
    m_flash = flash;
    m_dravo = dravo;
    m_information.deviceID = static_cast<uint16_t>(deviceID);
    readFlashHeader();
    UInt32 fpgaVersion = 0;
    m_dravo->read(kDravoFpgaVersion, &fpgaVersion);
    for (int i = 0; i < 3; ++i) {
        m_information.fpgaVersion[i] = static_cast<uint8_t>(fpgaVersion >> (8 * i));
    }
    m_information.safeMode = 1;
    m_information.hasAvcCodec = hasAvcCodec;
    m_information.isRackUnitEdition = isRackUnitEdition;
    m_information.isLightEdition = isLightEdition;
    const uint8_t* image = eeprom->getImage();
    copyText(m_information.modelText, image + OnBoardEepromClass::kModelTextOffset);
    copyText(m_information.serialNumberText, image + OnBoardEepromClass::kSerialTextOffset);
}

void HwInfoController::setSafetyMode(bool safeMode)
{
    m_information.safeMode = safeMode ? 1 : 0;
}

void HwInfoController::getInformation(HardwareInformationStruct* information)
{
    UInt32 errors = 0;
    m_dravo->read(kDravoPciErrorCounter, &errors);
    m_information.errorCounter = static_cast<uint16_t>(errors);
    readFlashHeader();
    memcpy(information, &m_information, sizeof(*information));
}

}  // namespace com_velnor_kdt_Quarnheim
