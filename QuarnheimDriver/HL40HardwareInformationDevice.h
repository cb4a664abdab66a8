// The hardware-information nub of the board driver, on which user space opens the hardware-information client.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include "Genlock.h"
#include "HwInfoController.h"

class com_velnor_kdt_HL40SafetyDriver;

class com_velnor_kdt_HL40HardwareInformationDevice : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40HardwareInformationDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

    // Null in safe mode, which has no genlock.
    virtual com_velnor_kdt_Quarnheim::Genlock* getGenlockController();
    virtual com_velnor_kdt_Quarnheim::HwInfoController* getHwInfoController();

private:
    com_velnor_kdt_HL40SafetyDriver* m_driver;
};
