// The firmware-update nub of the board driver: hands out the firmware-update controller.
#include "HL40FirmwareUpdateDevice.h"

#include "BoardNub.h"
#include "HL40SafetyDriver.h"

// Links a child service of the board driver to the driver object behind it. init clears the driver
// pointer, start has startBoardNub fill it before the service is registered, and getController
// returns null for as long as the pointer is null.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40FirmwareUpdateDevice, com_velnor_kdt_FirmwareUpdateDevice)

bool com_velnor_kdt_HL40FirmwareUpdateDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return com_velnor_kdt_FirmwareUpdateDevice::init(dictionary);
}

bool com_velnor_kdt_HL40FirmwareUpdateDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(
            this, provider, &m_driver, "com_velnor_kdt_HL40FirmwareUpdateDevice::start cannot start provider\n")) {
        return false;
    }
    registerService();
    return true;
}

com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface* com_velnor_kdt_HL40FirmwareUpdateDevice::getController()
{
    return m_driver ? m_driver->getFirmwareUpdateController() : nullptr;
}
