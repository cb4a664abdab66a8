// Register-access nub base: opens the register-access user client.
#include <DriverHelpers/RegisterAccessDevice.h>

#include <DriverHelpers/RegisterAccessUserClient.h>
#include <DriverHelpers/UserClientSupport.h>

// Opens a com_velnor_kdt_RegisterAccessUserClient for a calling task: newUserClient allocates the
// client and leaves the init, attach and start sequence, with its cleanup on failure, to
// OpenUserClient.
OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_RegisterAccessDevice, IOService)

IOReturn com_velnor_kdt_RegisterAccessDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                            OSDictionary* properties, IOUserClient** handler)
{
    // No message text is given for the opening steps; OpenUserClient skips a line that is null.
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {};
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this, OSTypeAlloc(com_velnor_kdt_RegisterAccessUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}
