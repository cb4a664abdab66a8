// The HDMI output nub of the full board driver, on which user space opens the EDID client.
#include "HL40HDMIOutputDevice.h"

#include <DriverHelpers/UserClientSupport.h>

#include "BoardNub.h"
#include "HDMIEDIDUserClient.h"
#include "HL40Driver.h"

// Sits between the HDMI output object of the board driver and the clients that user space opens on
// this service. start must succeed first: it fills the driver pointer and only then registers the
// service, so a client that opens it finds a way to the output.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40HDMIOutputDevice, IOService)

    bool com_velnor_kdt_HL40HDMIOutputDevice::init(OSDictionary* dictionary)
{
    m_driver = nullptr;
    return IOService::init(dictionary);
}

bool com_velnor_kdt_HL40HDMIOutputDevice::start(IOService* provider)
{
    if (!com_velnor_kdt_Quarnheim::startBoardNub(
            this, provider, &m_driver, "com_velnor_kdt_HL40HDMIOutputDevice::start cannot start provider\n")) {
        return false;
    }
    registerService();
    return true;
}

IOReturn com_velnor_kdt_HL40HDMIOutputDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                            OSDictionary* properties, IOUserClient** handler)
{
    // One log line for each step at which opening a client can fail: allocation, initialisation
    // with the task, attach and start. OpenUserClient gets them together with the freshly
    // allocated client.
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {
        "com_velnor_kdt_HL40HDMIOutputDevice::newUserClient: Failed allocation\n",
        "com_velnor_kdt_HL40HDMIOutputDevice::newUserClient: Failed iniWithTask\n",
        "com_velnor_kdt_HL40HDMIOutputDevice::newUserClient: Failed ATTACH\n",
        "com_velnor_kdt_HL40HDMIOutputDevice::newUserClient: Failed START\n",
        nullptr,
    };
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this, OSTypeAlloc(com_velnor_kdt_HDMIEDIDUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}

com_velnor_kdt_Quarnheim::HDMIOutput* com_velnor_kdt_HL40HDMIOutputDevice::getHDMIOutputController()
{
    // Null from init until startBoardNub has filled the pointer, so callers must test the result.
    return m_driver ? m_driver->getHDMIOutput() : nullptr;
}
