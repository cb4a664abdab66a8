// WYSIWYG nub base: reads back the desktop-preview settings stored by the board driver.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <DriverHelpers/WYSIWYGInfo.h>

class com_velnor_kdt_WYSIWYGDevice : public IOService {
    OSDeclareAbstractStructors(com_velnor_kdt_WYSIWYGDevice)

public:
    virtual IOReturn getWYSIWYGInfo(WYSIWYGInfo* info) = 0;

    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;
};
