// Firmware-update nub base: opens the one firmware-update user client of the board.
#include <DriverHelpers/FirmwareUpdateDevice.h>

#include <DriverHelpers/FirmwareUpdateUserClient.h>
#include <DriverHelpers/UserClientSupport.h>

// Admits one firmware-update client at a time by means of the atomic flag m_userClientOpen.
// newUserClient claims the flag before allocating the client and drops it if opening fails; after
// a success the client gives it back through userClientStopped.
OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_FirmwareUpdateDevice, IOService)

IOReturn com_velnor_kdt_FirmwareUpdateDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                            OSDictionary* properties, IOUserClient** handler)
{
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {
        "com_velnor_kdt_FirmwareUpdateDevice::newUserClient: Failed allocation\n",
        "com_velnor_kdt_FirmwareUpdateDevice::newUserClient: Failed iniWithTask\n",
        "com_velnor_kdt_FirmwareUpdateDevice::newUserClient: Failed ATTACH\n",
        "com_velnor_kdt_FirmwareUpdateDevice::newUserClient: Failed START\n",
        "com_velnor_kdt_FirmwareUpdateDevice::newUserClient: Success\n",
    };
    // A failed exchange overwrites expected with the value found, so it has to start as false on
    // each call.
    bool expected = false;
    if (!m_userClientOpen.compare_exchange_strong(expected, true)) {
        return kIOReturnExclusiveAccess;
    }
    const IOReturn result = com_velnor_kdt_DriverHelpers::OpenUserClient(
        this, OSTypeAlloc(com_velnor_kdt_FirmwareUpdateUserClient), owningTask, securityID, type, properties, handler,
        lines);
    if (result != kIOReturnSuccess) {
        m_userClientOpen.store(false);
    }
    return result;
}

void com_velnor_kdt_FirmwareUpdateDevice::userClientStopped()
{
    // The client calls this after removing its steps, so a new client cannot overlap a running
    // erase, write or read.
    m_userClientOpen.store(false);
}
