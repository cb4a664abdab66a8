// WYSIWYG nub base: opens the WYSIWYG user client.
#include <DriverHelpers/WYSIWYGDevice.h>

#include <DriverHelpers/UserClientSupport.h>
#include <DriverHelpers/WYSIWYGUserClient.h>

// Opens a com_velnor_kdt_WYSIWYGUserClient on this device for a calling task, with OpenUserClient
// doing the init, attach and start steps and their cleanup.
OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_WYSIWYGDevice, IOService)

IOReturn com_velnor_kdt_WYSIWYGDevice::newUserClient(task_t owningTask, void* securityID, UInt32 type,
                                                     OSDictionary* properties, IOUserClient** handler)
{
    // No message text is supplied, and OpenUserClient passes over null lines.
    static const com_velnor_kdt_DriverHelpers::UserClientCreationLines lines = {};
    return com_velnor_kdt_DriverHelpers::OpenUserClient(this, OSTypeAlloc(com_velnor_kdt_WYSIWYGUserClient),
                                                        owningTask, securityID, type, properties, handler, lines);
}
