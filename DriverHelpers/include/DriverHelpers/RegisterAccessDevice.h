// Register-access nub base: lists the board's chips and reads or writes their raw registers.
#pragma once

#include <stdint.h>

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <DriverHelpers/RegisterAccessTypes.h>

class com_velnor_kdt_RegisterAccessDevice : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_RegisterAccessDevice)

public:
    // Stores the number of components in *count and returns it.
    virtual uint32_t getNumberOfComponent(uint32_t* count) = 0;
    virtual IOReturn getComponentInfo(uint32_t index, com_velnor_kdt_DriverHelpers::HardwareComponentInfo* info) = 0;
    virtual IOReturn read(uint32_t index, com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records,
                          uint32_t count) = 0;
    virtual IOReturn write(uint32_t index, com_velnor_kdt_DriverHelpers::RegisterAccessParameters* records,
                           uint32_t count) = 0;

    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;
};
