// The hardware-information nub of the board driver, on which user space opens the hardware-information client.
#include "HL40HardwareInformationDevice.h"

#include <DriverHelpers/UserClientSupport.h>

#include "BoardNub.h"
#include "HL40Driver.h"
#include "HL40SafetyDriver.h"
#include "HardwareInformationUserClient.h"

// Gives clients in user space a way to the board's information and genlock objects, in safe mode
// as well as under the full driver. The driver is therefore held by its base type, which
// startBoardNub fills in during start. Each getter goes through that pointer and may return null.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40HardwareInformationDevice, IOService)

bool com_velnor_kdt_HL40HardwareInformationDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return IOService::init(dictionary);
}

bool com_velnor_kdt_HL40HardwareInformationDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(
            this, provider, &m_driver, "com_velnor_kdt_HL40HardwareInformationDevice::start cannot start provider\n")) {
        return false;
    }
    // Registered last, because matching can bring in a client from here on, and the getters need
    // the driver pointer by then.
    registerService();
    return true;
}

IOReturn com_velnor_kdt_HL40HardwareInformationDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                                     OSDictionary* properties, IOUserClient** handler)
{
    // The log lines follow the order in which a client is opened, so each failure names its own
    // step.
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {
        "com_velnor_kdt_HL40HardwareInformationDevice::newUserClient: Failed allocation\n",
        "com_velnor_kdt_HL40HardwareInformationDevice::newUserClient: Failed iniWithTask\n",
        "com_velnor_kdt_HL40HardwareInformationDevice::newUserClient: Failed ATTACH\n",
        "com_velnor_kdt_HL40HardwareInformationDevice::newUserClient: Failed START\n",
        nullptr,
    };
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this,
                                                        OSTypeAlloc(com_velnor_kdt_HardwareInformationUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}

com_velnor_kdt_Quarnheim::Genlock* com_velnor_kdt_HL40HardwareInformationDevice::getGenlockController()
{
    // The cast fails when the driver is the plain safe-mode class, and also gives null for a null
    // pointer, so one test covers both cases.
    com_velnor_kdt_HL40Driver* driver = OSDynamicCast(com_velnor_kdt_HL40Driver, m_driver);
    return driver ? driver->getGenlock() : nullptr;
}

com_velnor_kdt_Quarnheim::HwInfoController* com_velnor_kdt_HL40HardwareInformationDevice::getHwInfoController()
{
    return m_driver ? m_driver->getHwInfoController() : nullptr;
}
