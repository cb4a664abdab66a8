// The HDMI output nub of the full board driver, on which user space opens the EDID client.
#pragma once

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include "HDMIOutput.h"

class com_velnor_kdt_HL40Driver;

class com_velnor_kdt_HL40HDMIOutputDevice : public IOService {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40HDMIOutputDevice)

        public : bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    IOReturn newUserClient(task_t owningTask, void* securityID, UInt32 type, OSDictionary* properties,
                           IOUserClient** handler) override;

    virtual com_velnor_kdt_Quarnheim::HDMIOutput* getHDMIOutputController();

private:
    com_velnor_kdt_HL40Driver* m_driver;
};
