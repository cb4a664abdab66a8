// Firmware-update nub base: hands out the board's firmware-update controller and opens its user client.
#pragma once

#include <atomic>

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <DriverHelpers/FirmwareUpdateInterface.h>

// All clients would share the one controller (its state, its cancel flag, the flash), so only one client is open
// at a time: a second open gets kIOReturnExclusiveAccess until the first has stopped.
class com_velnor_kdt_FirmwareUpdateDevice : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_FirmwareUpdateDevice)

public:
    virtual com_velnor_kdt_DriverHelpers::FirmwareUpdateInterface* getController() = 0;

    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

    // Called by the open client once it has stopped and left the controller alone.
    void userClientStopped();

private:
    std::atomic<bool> m_userClientOpen;
};
